#!/usr/bin/env python3
"""The Kubernetes manifest parses and holds what a fleet run needs, and the
seccomp profile it names lets the runner fix its address layout. No
cluster runs here: the test reads the files only."""
import json
import os
import unittest

import yaml

import fleet_test_support as support

MANIFEST = os.path.join(support.SOURCE, "fleet", "kubernetes", "fleet-job.yaml")
PROFILE = os.path.join(support.SOURCE, "fleet", "kubernetes", "synthbench-fixed-layout.json")

ADDR_NO_RANDOMIZE = 0x0040000
PER_LINUX32 = 0x0008
# The runner's calls: the query that reads the personality, the layout fixed
# on top of the current one, the current one put back if the restart fails.
RUNNER_PERSONALITIES = (0xffffffff, ADDR_NO_RANDOMIZE, ADDR_NO_RANDOMIZE | PER_LINUX32, 0, PER_LINUX32)
# When rules disagree, seccomp takes the most restrictive action.
RESTRICTIVENESS = ("SCMP_ACT_ALLOW", "SCMP_ACT_LOG", "SCMP_ACT_TRACE", "SCMP_ACT_ERRNO", "SCMP_ACT_TRAP",
                   "SCMP_ACT_KILL", "SCMP_ACT_KILL_THREAD", "SCMP_ACT_KILL_PROCESS")
COMPARISONS = {
    "SCMP_CMP_EQ": lambda arg, rule: arg == rule["value"],
    "SCMP_CMP_NE": lambda arg, rule: arg != rule["value"],
    "SCMP_CMP_LT": lambda arg, rule: arg < rule["value"],
    "SCMP_CMP_LE": lambda arg, rule: arg <= rule["value"],
    "SCMP_CMP_GT": lambda arg, rule: arg > rule["value"],
    "SCMP_CMP_GE": lambda arg, rule: arg >= rule["value"],
    "SCMP_CMP_MASKED_EQ": lambda arg, rule: arg & rule["value"] == rule["valueTwo"],
}


def action_of(profile, syscall, args):
    """What the profile does with a call of these arguments."""
    matching = [rule["action"] for rule in profile["syscalls"] if syscall in rule["names"]
                and all(COMPARISONS[c["op"]](args[c["index"]], c) for c in rule.get("args", []))]
    return max(matching or [profile["defaultAction"]], key=RESTRICTIVENESS.index)


class Manifest(unittest.TestCase):
    def setUp(self):
        with open(MANIFEST) as f:
            self.job = yaml.safe_load(f)
        self.pod = self.job["spec"]["template"]["spec"]
        self.container = self.pod["containers"][0]

    def test_an_indexed_job_of_one_pod_per_node(self):
        self.assertEqual((self.job["apiVersion"], self.job["kind"]), ("batch/v1", "Job"))
        spec = self.job["spec"]
        self.assertEqual(spec["completionMode"], "Indexed")
        self.assertEqual(spec["completions"], spec["parallelism"])
        terms = self.pod["affinity"]["podAntiAffinity"]["requiredDuringSchedulingIgnoredDuringExecution"]
        self.assertEqual(terms[0]["topologyKey"], "kubernetes.io/hostname")
        self.assertEqual(terms[0]["labelSelector"]["matchLabels"], self.job["spec"]["template"]["metadata"]["labels"])

    def test_whole_cpus_with_guaranteed_qos(self):
        resources = self.container["resources"]
        self.assertEqual(resources["requests"], resources["limits"])
        self.assertTrue(str(resources["limits"]["cpu"]).isdigit())

    def test_seccomp_profile_and_output_by_node(self):
        self.assertEqual(self.pod["securityContext"]["seccompProfile"]["type"], "Localhost")
        env = {e["name"]: e for e in self.container["env"]}
        self.assertEqual(env["NODE_NAME"]["valueFrom"]["fieldRef"]["fieldPath"], "spec.nodeName")
        command = self.container["command"]
        self.assertEqual(command[:2], ["synthbench-fleet", "node"])
        self.assertEqual(command[command.index("--name") + 1], "$(NODE_NAME)")
        mount = self.container["volumeMounts"][0]
        self.assertTrue(command[2].startswith(mount["mountPath"] + "/"))
        self.assertIn(mount["name"], [v["name"] for v in self.pod["volumes"]])


class SeccompProfile(unittest.TestCase):
    def setUp(self):
        with open(PROFILE) as f:
            self.profile = json.load(f)

    def test_the_manifest_names_it(self):
        with open(MANIFEST) as f:
            pod = yaml.safe_load(f)["spec"]["template"]["spec"]
        self.assertEqual(pod["securityContext"]["seccompProfile"]["localhostProfile"], os.path.basename(PROFILE))

    def test_personality_for_the_fixed_layout_is_allowed(self):
        for personality in RUNNER_PERSONALITIES:
            with self.subTest(personality=hex(personality)):
                self.assertEqual(action_of(self.profile, "personality", [personality]), "SCMP_ACT_ALLOW")

    def test_privileged_calls_are_refused(self):
        for syscall in ("mount", "ptrace", "kexec_load", "unshare", "bpf"):
            with self.subTest(syscall):
                self.assertEqual(action_of(self.profile, syscall, [0] * 6), "SCMP_ACT_ERRNO")
        self.assertEqual(action_of(self.profile, "read", [0] * 6), "SCMP_ACT_ALLOW")


if __name__ == "__main__":
    unittest.main()
