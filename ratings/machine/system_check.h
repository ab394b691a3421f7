#pragma once

#include <string>
#include <vector>

// What on this machine would make a run's figures steadier, read from the
// kernel's files and never changed: the frequency governor, turbo, the load,
// other tenants' steal time and whether this is a virtual machine.

// One condition: what it is, what was found ("unknown" where the file is
// absent or unreadable), and what would be steadier, empty when nothing
// would, with a command that would do it, if there is one.
struct system_condition {
    std::string name;
    std::string found;
    std::string advice;
    std::string command;
};

// A 1-minute load average above this share of the CPUs leaves a run
// sharing them with other work.
constexpr double busy_load_share = 0.5;
// Steal time above this share of all CPU time since boot: other guests of
// the host take this machine's CPUs.
constexpr double notable_steal_share = 0.01;

// The conditions, with the files read under root ("" for the machine's own,
// or a fixture tree of the same paths).
std::vector<system_condition> check_system(const std::string& root);
