#!/usr/bin/env python3
"""The Kubernetes manifest parses and holds what a fleet run needs. No
cluster runs here: the test reads the manifest only."""
import os
import unittest

import yaml

import fleet_test_support as support

MANIFEST = os.path.join(support.SOURCE, "fleet", "kubernetes", "fleet-job.yaml")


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


if __name__ == "__main__":
    unittest.main()
