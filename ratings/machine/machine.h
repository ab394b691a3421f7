#pragma once

#include <string>
#include <vector>

// The machine and build a run rates, collected once; the console header, the
// JSON and CSV context and --version all render from it.
struct machine_facts {
    std::string version;        // the project's
    std::string compiler;
    std::string kernel_flags;   // what the kernel libraries were compiled with
    std::string processor;
    int logical_cores = 0;      // 0 or less: unknown (no /proc, say)
    double mhz = 0;             // 0 or less: unknown
    std::string address_layout;  // "fixed", "randomised" or "unknown"
    bool has_load_average = false;
    double load_average = 0;
    bool frequency_scaling = false;
    std::vector<int> allowed_cpus;  // this process's affinity, in increasing order
};

// What the build knows without looking at the machine.
machine_facts build_facts();

// Everything, looked up once.
machine_facts collect_machine_facts(const std::vector<int>& allowed_cpus);

// The CPUs this process may run on (its affinity mask), in increasing order.
std::vector<int> allowed_cpus();

// A list of CPUs as people write it: "0-3,8,10-11".
std::string cpu_list(const std::vector<int>& cpus);

// Address-space randomisation gives the workloads' code, data and stack new
// addresses in every process, and the integer workload's speed follows the
// addresses, every repetition of a process alike (docs/ratings.md has the
// measurements). So the runner rates one fixed layout, as the kernels' code
// placement is pinned by their build.
//
// On Linux, restarts the program once, with the same arguments, with
// randomisation off; returns when it is off already or cannot be turned off
// (then the run goes on as it is). Does nothing elsewhere.
void use_fixed_address_layout(const std::vector<std::string>& command_line);
