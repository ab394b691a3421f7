/*
 * Gathers what a ratings report says about its binary and the machine, and can restart the program
 * with address randomisation off. The build facts are fixed when this is compiled;
 * collect_machine_facts adds what it reads at run time from /proc/cpuinfo, Google Benchmark's
 * CPUInfo and the process personality. The restart works through that same personality, so the
 * layout reported is the one a restart has left in force.
 */
#include "machine.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>

#if defined(__linux__)
#include <sched.h>
#include <sys/personality.h>
#include <unistd.h>
#endif

#ifndef RATINGS_VERSION
#define RATINGS_VERSION "unknown"
#endif
#ifndef RATINGS_KERNEL_FLAGS
#define RATINGS_KERNEL_FLAGS "unknown"
#endif

namespace {

std::string compiler_name()
{
#if defined(__clang__)
    // __clang_version__ may end in a blank.
    std::string name = "clang++ " __clang_version__;
    return name.substr(0, name.find_last_not_of(' ') + 1);
#elif defined(__GNUC__)
    return "g++ " __VERSION__;
#else
    return "unknown compiler";
#endif
}

std::string processor_name()
{
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    while (std::getline(cpuinfo, line)) {
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        // The key ends at the last non-blank before the colon: in "model name\t: X" the colon is
        // at 11 and that character at 9, so the first 10 characters are compared. The first
        // matching line wins.
        const std::string key = line.substr(0, line.find_last_not_of(" \t", colon - 1) + 1);
        if (key == "model name" || key == "Processor" || key == "cpu model" || key == "Hardware")
            return line.substr(line.find_first_not_of(" \t", colon + 1));
    }
    return "unknown processor";
}

#if defined(__linux__)
// The personality is read, not changed, by this query value.
constexpr unsigned long query = 0xffffffff;
#endif

std::string address_layout()
{
#if defined(__linux__)
    const int current = personality(query);
    if (current == -1)
        return "unknown";
    return (current & ADDR_NO_RANDOMIZE) != 0 ? "fixed" : "randomised";
#else
    return "unknown";
#endif
}

}  // namespace

machine_facts build_facts()
{
    machine_facts facts;
    facts.version = RATINGS_VERSION;
    facts.compiler = compiler_name();
    facts.kernel_flags = RATINGS_KERNEL_FLAGS;
    return facts;
}

machine_facts collect_machine_facts(const std::vector<int>& allowed)
{
    machine_facts facts = build_facts();
    facts.processor = processor_name();
    const benchmark::CPUInfo& cpu = benchmark::CPUInfo::Get();
    facts.logical_cores = cpu.num_cpus;
    facts.mhz = cpu.cycles_per_second / 1e6;
    facts.address_layout = address_layout();
    facts.has_load_average = !cpu.load_avg.empty();
    // Where no load average is available the 0 is only a filler; has_load_average tells it from an
    // idle machine.
    facts.load_average = facts.has_load_average ? cpu.load_avg[0] : 0;
    facts.frequency_scaling = cpu.scaling == benchmark::CPUInfo::ENABLED;
    facts.allowed_cpus = allowed;
    return facts;
}

// The CPUs this process may run on, in ascending order. The list is empty when the affinity mask
// cannot be read and on systems other than Linux.
std::vector<int> allowed_cpus()
{
    std::vector<int> cpus;
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set))
            cpus.push_back(cpu);
#endif
    return cpus;
}

// Joins neighbours into ranges, so the list must be ascending: for 0,1,2,3,8 the first group runs
// from i = 0 to j = 3 and gives "0-3", then i = 4 gives ",8".
std::string cpu_list(const std::vector<int>& cpus)
{
    std::string text;
    for (std::size_t i = 0; i < cpus.size();) {
        std::size_t j = i;
        while (j + 1 < cpus.size() && cpus[j + 1] == cpus[j] + 1)
            ++j;
        text += (text.empty() ? "" : ",") + std::to_string(cpus[i]);
        if (j > i)
            text += "-" + std::to_string(cpus[j]);
        i = j + 1;
    }
    return text;
}

#if defined(__linux__)
// Valgrind runs the program in its own process, whose /proc/self/exe is
// valgrind's tool, not the program; its preloaded library shows it.
bool under_valgrind()
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find("/vgpreload") != std::string::npos)
            return true;
    return false;
}
#endif

// The personality survives execv, so the restarted program finds the flag set and returns at the
// first test; this is what prevents an endless restart. Call it before there is work or buffered
// output to lose, since execv discards the whole process image.
void use_fixed_address_layout(const std::vector<std::string>& command_line)
{
#if defined(__linux__)
    const int current = personality(query);
    if (current == -1 || (current & ADDR_NO_RANDOMIZE) != 0)
        return;
    if (under_valgrind()) {
        std::fputs("note: under valgrind the program is not restarted with a fixed address layout\n", stderr);
        return;
    }
    // The flag acts when a program image is loaded, so setting it does not move the running
    // process; the execv below is needed for that.
    if (personality(static_cast<unsigned long>(current) | ADDR_NO_RANDOMIZE) == -1)
        return;
    std::vector<char*> argv;
    for (const std::string& argument : command_line)
        argv.push_back(const_cast<char*>(argument.c_str()));
    // execv finds the end of the arguments by this null pointer. The other pointers refer to
    // command_line's own strings, which outlive the call.
    argv.push_back(nullptr);
    execv("/proc/self/exe", argv.data());
    // Not restarted: go on as before, and leave the setting to no child.
    personality(static_cast<unsigned long>(current));
#else
    (void)command_line;
#endif
}
