/*
 * Reads files under /proc and /sys below a given root and turns them into five conditions, each
 * with a finding and, where something would be steadier, advice. Each check starts from a
 * condition whose finding is "unknown" and keeps it when its files give nothing usable, so an
 * absent file is a result, not an error. /proc/stat is read before the checks, because the load
 * needs its count of CPUs and the steal time its share. The commands are only text for the reader;
 * none is run here.
 */
#include "system_check.h"

#include "machine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include <dirent.h>

namespace {

const char* const unknown = "unknown";

// The first line of a file, without its newline; false when it cannot be read.
bool first_line(const std::string& path, std::string& line)
{
    // A file that cannot be opened and an empty one both give false; a blank first line gives true
    // with an empty string.
    std::ifstream in(path);
    return static_cast<bool>(std::getline(in, line));
}

// The numbers of the cpuN folders under path, in increasing order.
std::vector<int> cpu_folders(const std::string& path)
{
    std::vector<int> cpus;
    DIR* folder = opendir(path.c_str());
    if (folder == nullptr)
        return cpus;
    while (const dirent* entry = readdir(folder)) {
        const std::string name = entry->d_name;
        // Digits must follow "cpu", which leaves out cpufreq and cpuidle. The size limit allows at
        // most eight digits, so atoi stays within an int.
        if (name.size() > 3 && name.compare(0, 3, "cpu") == 0 &&
            name.find_first_not_of("0123456789", 3) == std::string::npos && name.size() < 12)
            cpus.push_back(std::atoi(name.c_str() + 3));
    }
    closedir(folder);
    // readdir promises no order; sorting the numbers puts 10 after 2.
    std::sort(cpus.begin(), cpus.end());
    return cpus;
}

std::string percent(double share)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %%", 100 * share);
    return text;
}

system_condition governor(const std::string& root)
{
    system_condition c{"Frequency governor", unknown, {}, {}};
    const std::string cpu_path = root + "/sys/devices/system/cpu";
    // Grouped by governor: CPUs 0 to 3 on performance and 4 on powersave become "performance on
    // CPUs 0-3, powersave on CPU 4".
    std::map<std::string, std::vector<int>> cpus_of;
    for (int cpu : cpu_folders(cpu_path)) {
        std::string name;
        if (first_line(cpu_path + "/cpu" + std::to_string(cpu) + "/cpufreq/scaling_governor", name))
            cpus_of[name].push_back(cpu);
    }
    if (cpus_of.empty())
        return c;
    if (cpus_of.size() == 1) {
        c.found = cpus_of.begin()->first + " on every CPU";
    } else {
        // The "unknown" must go first, since an empty text is what tells the loop to leave out the
        // separator.
        c.found.clear();
        for (const auto& [name, cpus] : cpus_of)
            c.found += (c.found.empty() ? "" : ", ") + name + (cpus.size() == 1 ? " on CPU " : " on CPUs ") +
                       cpu_list(cpus);
    }
    // Mixed governors get the advice even when performance is one of them.
    if (cpus_of.size() > 1 || cpus_of.count("performance") == 0) {
        c.advice = "the performance governor holds the frequency steady";
        c.command = "cpupower frequency-set -g performance";
    }
    return c;
}

system_condition turbo(const std::string& root)
{
    system_condition c{"Turbo", unknown, {}, {}};
    std::string value;
    // The two files count in opposite senses: 0 in no_turbo means on, 0 in boost means off. Other
    // content here falls through to the boost file.
    if (first_line(root + "/sys/devices/system/cpu/intel_pstate/no_turbo", value) && (value == "0" || value == "1")) {
        c.found = value == "0" ? "on (intel_pstate)" : "off (intel_pstate)";
        if (value == "0") {
            c.advice = "turbo follows temperature and the other cores' load; off, the frequency holds";
            c.command = "echo 1 > /sys/devices/system/cpu/intel_pstate/no_turbo";
        }
    } else if (first_line(root + "/sys/devices/system/cpu/cpufreq/boost", value) && (value == "0" || value == "1")) {
        c.found = value == "1" ? "on (cpufreq boost)" : "off (cpufreq boost)";
        if (value == "1") {
            c.advice = "boost follows temperature and the other cores' load; off, the frequency holds";
            c.command = "echo 0 > /sys/devices/system/cpu/cpufreq/boost";
        }
    }
    return c;
}

// The "cpu" lines of /proc/stat: the CPUs, and the share of all their time
// that was stolen since boot (negative: not known).
struct processor_times {
    int cpus = 0;
    double steal = -1;
};

processor_times read_processor_times(const std::string& root)
{
    processor_times t;
    std::ifstream in(root + "/proc/stat");
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, 3, "cpu") != 0)
            continue;
        // A digit after "cpu" marks one CPU's line, which is only counted; the line without one
        // holds the totals.
        if (line.size() > 3 && line[3] >= '0' && line[3] <= '9') {
            ++t.cpus;
            continue;
        }
        // user nice system idle iowait irq softirq steal ...
        std::istringstream fields(line.substr(3));
        std::vector<double> times;
        double value = 0;
        while (fields >> value)
            times.push_back(value);
        double total = 0;
        // Only eight fields are summed, because the guest times after them are already within user
        // and nice. For "60 0 20 100 10 5 0 5" the total is 200 and the steal share 5 / 200 =
        // 0.025.
        for (std::size_t k = 0; k < times.size() && k < 8; ++k)
            total += times[k];
        // Otherwise steal stays at -1, which the steal check reports as unknown.
        if (times.size() >= 8 && total > 0)
            t.steal = times[7] / total;
    }
    return t;
}

system_condition load(const std::string& root, int cpus)
{
    system_condition c{"Load", unknown, {}, {}};
    std::string line;
    double average = 0;
    if (!first_line(root + "/proc/loadavg", line) || std::sscanf(line.c_str(), "%lf", &average) != 1)
        return c;
    char text[96];
    if (cpus > 0)
        std::snprintf(text, sizeof text, "%.2f over the last minute, on %d CPU%s", average, cpus, cpus == 1 ? "" : "s");
    else
        std::snprintf(text, sizeof text, "%.2f over the last minute (CPUs unknown)", average);
    c.found = text;
    // With 8 CPUs the limit is 4: an average of 4.00 gets no advice, 4.01 does.
    if (cpus > 0 && average > busy_load_share * cpus)
        c.advice = "other work shares the CPUs: run when the machine is idle, or on CPUs nothing else uses";
    return c;
}

system_condition steal(const processor_times& t)
{
    system_condition c{"Steal time", unknown, {}, {}};
    if (t.steal < 0)
        return c;
    c.found = percent(t.steal) + " of the CPUs' time since boot";
    // Compared before rounding, so 0.0104 shows as "1.0 %" and still gets the advice.
    if (t.steal > notable_steal_share)
        c.advice = "the host gives this machine's CPUs to other guests: a host without them is steadier";
    return c;
}

system_condition virtual_machine(const std::string& root)
{
    system_condition c{"Virtual machine", unknown, {}, {}};
    std::string type;
    const bool hypervisor_named = first_line(root + "/sys/hypervisor/type", type) && !type.empty();
    std::ifstream cpuinfo(root + "/proc/cpuinfo");
    std::string line;
    // flags_seen separates a processor without the flag ("no") from a cpuinfo without a flags
    // line, which stays unknown.
    bool flags_seen = false, flagged = false;
    while (std::getline(cpuinfo, line)) {
        if (line.compare(0, 5, "flags") != 0)
            continue;
        flags_seen = true;
        // The added space lets the flag match as the line's last word too, while the spaces around
        // it demand a whole word.
        flagged = (line + " ").find(" hypervisor ") != std::string::npos;
        break;
    }
    if (hypervisor_named || flagged)
        c.found = hypervisor_named ? "yes (" + type + ")" : "yes (the processor's hypervisor flag)";
    else if (flags_seen)
        c.found = "no";
    if (hypervisor_named || flagged)
        c.advice = "a guest shares the host's CPUs and caches: compare only runs made on one host";
    return c;
}

}  // namespace

std::vector<system_condition> check_system(const std::string& root)
{
    const processor_times times = read_processor_times(root);
    // All five are returned in this order, unknown ones included.
    return {governor(root), turbo(root), load(root, times.cpus), steal(times), virtual_machine(root)};
}
