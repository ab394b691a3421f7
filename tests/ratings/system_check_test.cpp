// The system check on fixture trees of the kernel's files: each condition
// said, what would be steadier said with it, and absent files unknown.

#include "system_check.h"

#include "console.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <stdlib.h>

namespace {

namespace fs = std::filesystem;

// A tree of the given files, by path under the root, in a fresh folder.
std::string fixture_tree(const std::map<std::string, std::string>& files)
{
    // The six X characters must end the name: mkdtemp replaces them in place, so afterwards this
    // string holds the name of the folder it made.
    std::string pattern = ::testing::TempDir() + "system_check_XXXXXX";
    // The empty string is the sign of failure, and the tests assert against it before they use the
    // root.
    if (mkdtemp(pattern.data()) == nullptr)
        return {};
    for (const auto& [path, text] : files) {
        // The paths begin with a slash, so they are appended as text. Joined with the / operator
        // of fs::path, an absolute right side would replace the root and the files would land
        // outside the fixture.
        fs::create_directories(fs::path(pattern + path).parent_path());
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before anything reads the tree.
        std::ofstream(pattern + path) << text;
    }
    return pattern;
}

// Ends with a slash, so that the cases append relative names such as cpu0/cpufreq/scaling_governor
// directly.
const std::string cpu = "/sys/devices/system/cpu/";
// user nice system idle iowait irq softirq steal guest guest_nice
const std::string quiet_stat = "cpu  400 0 100 9500 0 0 0 0 0 0\ncpu0 200 0 50 4750 0 0 0 0 0 0\n"
                               "cpu1 200 0 50 4750 0 0 0 0 0 0\nintr 1\n";
// The eighth figure is the steal time: 600 of 400 + 100 + 8900 + 600 = 10000 ticks gives the 6.0 %
// expected below. The lines cpu0 and cpu1 are what makes it 2 CPUs.
const std::string stolen_stat = "cpu  400 0 100 8900 0 0 0 600 0 0\ncpu0 200 0 50 4450 0 0 0 300 0 0\n"
                                "cpu1 200 0 50 4450 0 0 0 300 0 0\n";
const std::string bare_flags = "processor\t: 0\nflags\t\t: fpu sse2 avx\n";
// Differs from the bare flags by the one word hypervisor, which alone turns the answer about a
// virtual machine from no to yes.
const std::string guest_flags = "processor\t: 0\nflags\t\t: fpu sse2 hypervisor avx\n";

// The advice is compared only as present or absent, so its wording can change without touching the
// table.
struct expected {
    const char* found;
    bool advised;
};

struct check_case {
    const char* name;
    std::map<std::string, std::string> files;
    // By condition: what was found, and whether it is marked as would be steadier.
    std::map<std::string, expected> conditions;
};

// A case may name only some of the conditions; the others are still counted, but their text is not
// compared.
TEST(SystemCheck, SaysEachConditionAndWhatWouldBeSteadier)
{
    // The two turbo files have opposite senses: no_turbo at 1 means off, boost at 1 means on.
    // Where both exist, intel_pstate decides, as the third case shows with boost at 0. On 2 CPUs a
    // load of 1.00 gets no advice and 1.75 does. CPU 10 is listed after 0 in its group and does
    // not raise the CPU count, which follows /proc/stat. A cpuinfo without a flags line gives
    // unknown, not no.
    const std::vector<check_case> cases = {
        {"a steady machine",
         {{cpu + "cpu0/cpufreq/scaling_governor", "performance\n"},
          {cpu + "cpu1/cpufreq/scaling_governor", "performance\n"},
          {cpu + "intel_pstate/no_turbo", "1\n"},
          {"/proc/loadavg", "0.50 0.40 0.30 1/100 1234\n"},
          {"/proc/stat", quiet_stat},
          {"/proc/cpuinfo", bare_flags}},
         {{"Frequency governor", {"performance on every CPU", false}},
          {"Turbo", {"off (intel_pstate)", false}},
          {"Load", {"0.50 over the last minute, on 2 CPUs", false}},
          {"Steal time", {"0.0 % of the CPUs' time since boot", false}},
          {"Virtual machine", {"no", false}}}},
        {"a machine that moves its figures",
         {{cpu + "cpu0/cpufreq/scaling_governor", "powersave\n"},
          {cpu + "cpu1/cpufreq/scaling_governor", "performance\n"},
          {cpu + "cpu10/cpufreq/scaling_governor", "powersave\n"},
          {cpu + "cpufreq/boost", "1\n"},
          {"/proc/loadavg", "1.75 0.40 0.30 1/100 1234\n"},
          {"/proc/stat", stolen_stat},
          {"/proc/cpuinfo", guest_flags}},
         {{"Frequency governor", {"performance on CPU 1, powersave on CPUs 0,10", true}},
          {"Turbo", {"on (cpufreq boost)", true}},
          {"Load", {"1.75 over the last minute, on 2 CPUs", true}},
          {"Steal time", {"6.0 % of the CPUs' time since boot", true}},
          {"Virtual machine", {"yes (the processor's hypervisor flag)", true}}}},
        {"intel_pstate's turbo on, boost off, one governor that is not performance",
         {{cpu + "cpu0/cpufreq/scaling_governor", "schedutil\n"},
          {cpu + "intel_pstate/no_turbo", "0\n"},
          {cpu + "cpufreq/boost", "0\n"},
          {"/sys/hypervisor/type", "xen\n"}},
         {{"Frequency governor", {"schedutil on every CPU", true}},
          {"Turbo", {"on (intel_pstate)", true}},
          {"Virtual machine", {"yes (xen)", true}}}},
        {"boost off without intel_pstate, and a load at half the CPUs",
         {{cpu + "cpufreq/boost", "0\n"}, {"/proc/loadavg", "1.00 1 1 1/1 1\n"}, {"/proc/stat", quiet_stat}},
         {{"Turbo", {"off (cpufreq boost)", false}}, {"Load", {"1.00 over the last minute, on 2 CPUs", false}}}},
        {"no files at all",
         {{"/nothing", ""}},
         {{"Frequency governor", {"unknown", false}},
          {"Turbo", {"unknown", false}},
          {"Load", {"unknown", false}},
          {"Steal time", {"unknown", false}},
          {"Virtual machine", {"unknown", false}}}},
        {"files that say nothing readable",
         {{cpu + "intel_pstate/no_turbo", "maybe\n"},
          {"/proc/loadavg", "high\n"},
          {"/proc/stat", "cpu  1 2 3\n"},
          {"/proc/cpuinfo", "processor\t: 0\nFeatures\t: fp asimd\n"}},
         {{"Turbo", {"unknown", false}},
          {"Load", {"unknown", false}},
          {"Steal time", {"unknown", false}},
          {"Virtual machine", {"unknown", false}}}},
    };
    for (const check_case& c : cases) {
        // Each case gets a folder of its own, so that no file of an earlier case can answer for
        // one that this case leaves out.
        const std::string root = fixture_tree(c.files);
        ASSERT_FALSE(root.empty());
        // Keyed by name, so the order in which the conditions are returned does not matter here.
        std::map<std::string, system_condition> found;
        for (const system_condition& condition : check_system(root))
            found[condition.name] = condition;
        // A condition that cannot be read is still reported, as unknown, so the count is five even
        // for the tree without any of the files.
        EXPECT_EQ(found.size(), 5u) << c.name;
        for (const auto& [name, want] : c.conditions) {
            // Must come before the lookups below, because operator[] would insert an empty
            // condition for a missing name and hide the real cause.
            ASSERT_EQ(found.count(name), 1u) << c.name << ": " << name;
            EXPECT_EQ(found[name].found, want.found) << c.name << ": " << name;
            EXPECT_EQ(found[name].advice.empty(), !want.advised) << c.name << ": " << name << ": " << found[name].advice;
        }
    }
}

TEST(SystemCheck, MarksWhatWouldBeSteadierAndSaysWhetherAnythingWould)
{
    // The four texts are the name, what was found, the advice and the command that follows it.
    // Without advice no arrow is printed, and the last line says so.
    const std::vector<system_condition> steady = {{"Turbo", "off", "", ""}, {"Load", "0.10", "", ""}};
    // Values line up one blank after the longest name with its colon, hence two blanks after the
    // shorter Load.
    EXPECT_EQ(system_check_text(steady, 80), "Turbo: off\nLoad:  0.10\n"
                                             "Nothing was changed, and nothing found would make the figures steadier.\n");
    // Advice ends in a colon only when a command follows. At a width of 26, "other work shares"
    // would end in column 27 and so breaks before shares, while the command, also 27 columns with
    // its indent, is kept whole.
    const std::vector<system_condition> unsteady = {{"Turbo", "on", "off holds the frequency", "echo 1 > no_turbo"},
                                                    {"Load", "9.00", "other work shares the CPUs", ""}};
    EXPECT_EQ(system_check_text(unsteady, 80), "Turbo: on\n"
                                               "       -> off holds the frequency:\n"
                                               "          echo 1 > no_turbo\n"
                                               "Load:  9.00\n"
                                               "       -> other work shares the CPUs\n"
                                               "Nothing was changed; what is marked -> would make the figures steadier.\n");
    // Advice wider than the console wraps under itself; a command stays whole, to be copied.
    EXPECT_EQ(system_check_text(unsteady, 26), "Turbo: on\n"
                                               "       -> off holds the\n"
                                               "          frequency:\n"
                                               "          echo 1 > no_turbo\n"
                                               "Load:  9.00\n"
                                               "       -> other work\n"
                                               "          shares the CPUs\n"
                                               "Nothing was changed; what is marked -> would make the figures steadier.\n");
}

// The runner reads the tree that the variable for the tests names, runs no
// workload and ends with 0 whatever it finds.
TEST(SystemCheck, TheRunnerSaysItAndEndsWithZero)
{
    // Only two files are given, so the governor has to come out as unknown and the turbo as on.
    const std::string root = fixture_tree({{cpu + "intel_pstate/no_turbo", "0\n"}, {"/proc/loadavg", "0.01 0 0 1/1 1\n"}});
    ASSERT_FALSE(root.empty());
    // The variable is set by the shell for this one command, and the root is quoted because the
    // temporary folder's name may contain blanks.
    const program_run run =
        run_program("SYNTHBENCH_SYSTEM_ROOT=" + shell_quote(root) + " " + program_command(RATINGS) + " --check-system");
    EXPECT_EQ(run.exit_status, 0) << run.output;
    // The longest name, "Frequency governor:", takes 19 columns, so every value starts in column
    // 21 and Turbo is padded with 14 blanks. The leading line break requires the name to start its
    // line.
    EXPECT_NE(run.output.find("\nTurbo:              on (intel_pstate)\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Frequency governor: unknown\n"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("Workload"), std::string::npos) << "no run: " << run.output;
}

}  // namespace
