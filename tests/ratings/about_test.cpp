/*
 * Runs the built ratings program through shell commands and checks its output and exit status, and
 * calls the option parser, the version text and the measuring code directly where a command would
 * show less. The command tests all build on one command prefix. The longest test reads option
 * names out of --help, runs a command for each case in its table and compares the two sets of
 * names, so an option added on one side alone fails. The interleaving test measures two tiny
 * workloads inside this process, which record their turns in a shared string, and the failed-write
 * test uses a stream that refuses writes on request.
 */
#include "console.h"
#include "machine.h"
#include "estimate.h"
#include "options.h"
#include "single_copy.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <sched.h>
#include <unistd.h>

namespace {

const std::string ratings = program_command(RATINGS);

// The whole output is compared with version_text as called here, so a single extra line from a
// workload would fail, and test and program must agree on build_facts(). The value x is no number
// of copies, which shows that --version also wins over an option that could not be used.
TEST(About, VersionNamesTheProjectVersionCompilerKernelFlagsAndLicence)
{
    // The option is answered wherever it stands, before any workload runs.
    for (const char* arguments : {" --version", " --benchmark_filter=dense_solve --version", " --copies=x --version"}) {
        const program_run run = run_program(ratings + arguments);
        EXPECT_EQ(run.exit_status, 0);
        EXPECT_EQ(run.output, version_text("ratings", build_facts()));
    }
    const std::string text = version_text("synthbench", build_facts());
    // rfind with position 0 matches only at the very start, so this pins the first line and the
    // start of the second. The name passed in comes first and the project's name follows in
    // brackets.
    EXPECT_EQ(text.rfind(std::string("synthbench (synthbench) ") + PROJECT_VERSION + "\nCompiler:     ", 0), 0u);
    EXPECT_NE(text.find("\nLicence:      MIT"), std::string::npos) << text;
    EXPECT_NE(text.find(" /usr/share/doc/synthbench/copyright ("), std::string::npos) << "the installed file: " << text;
    EXPECT_NE(build_facts().kernel_flags.find("-ffp-contract=off"), std::string::npos);
}

TEST(About, HelpExplainsTheRunnerFirstThenTheGoogleBenchmarkOptionsItTakes)
{
    const program_run help = run_program(ratings + " --help");
    EXPECT_EQ(help.exit_status, 0);
    EXPECT_EQ(help.output.rfind("Usage: ratings ", 0), 0u) << help.output;
    // The leading blanks and the one after the name pick the entry in the option list, not a
    // mention of --version inside a sentence. The runner's own entry has to come before the first
    // Google Benchmark one.
    const std::size_t own = help.output.find("  --version ");
    const std::size_t theirs = help.output.find("\n  --benchmark_filter=REGEX\n");
    ASSERT_NE(own, std::string::npos) << help.output;
    ASSERT_NE(theirs, std::string::npos) << help.output;
    EXPECT_LT(own, theirs);
    // The expected text contains the line break and the indentation, so rewrapping the help fails
    // here too. The two repetition counts come from the constants and follow a change of default.
    EXPECT_NE(help.output.find("(at least\n                   2; " + std::to_string(default_repetitions) +
                               " with --processes=1, else " + std::to_string(default_repetitions_per_process) + ")"),
              std::string::npos)
        << help.output;
    EXPECT_EQ(help.output.find("Workload"), std::string::npos) << "no workload may run:\n" << help.output;
    // Unlike the repetitions above, the 13 is spelled out, so a new default number of processes
    // needs an edit here as well as in the help.
    EXPECT_NE(help.output.find("\n  --processes=P    measure in P processes (odd, from 1 to 1001; 13 by\n"),
              std::string::npos)
        << help.output;
    EXPECT_EQ(help.output.find("--worker"), std::string::npos) << "the workers' flag is the runner's own";
    EXPECT_EQ(help.output.find('@'), std::string::npos) << "no address that nobody reads";
    std::istringstream lines(help.output);
    for (std::string line; std::getline(lines, line);)
        EXPECT_LE(line.size(), console_width) << line;
    const program_run short_help = run_program(ratings + " -h");
    EXPECT_EQ(short_help.exit_status, 0);
    EXPECT_EQ(short_help.output, help.output);
}

// Every option that --help lists does what it says, each checked by what
// it changes: the table below has a case for each, and the help lists no
// other. The options it does not take are refused with a reason.
TEST(About, EveryOptionTheHelpListsIsTakenWithItsEffect)
{
    // One process, two repetitions and a millisecond each keep the many runs below short. A case
    // may append the same option again, as --benchmark_repetitions=3 does, because the last value
    // wins.
    const std::string quick = ratings + " --processes=1 --benchmark_repetitions=2 --benchmark_min_time=0.001";
    const std::string integer = quick + " --benchmark_filter=integer";
    // The process id keeps two runs of this test at the same time from writing to one file. The
    // cases that write a file share this name and run one after another, so each reads back what
    // its own command wrote.
    const std::string file = ::testing::TempDir() + "about_test_out_" + std::to_string(getpid());
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    // If the affinity call fails, the && stops before the set is counted and the test expects the
    // one-CPU refusal. The set counts the CPUs this process may use, which can be fewer than the
    // machine has.
    const bool two_cpus = sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) >= 2;
    // The text is captured by value because the returned function is stored in the table and
    // called long after the argument, often a temporary, is gone.
    const auto has = [](const std::string& text) {
        return [text](const program_run& run) { return run.output.find(text) != std::string::npos; };
    };
    const auto lacks = [](const std::string& text) {
        return [text](const program_run& run) { return run.output.find(text) == std::string::npos; };
    };
    // Lists the workload of each repetition from Google Benchmark's log at level 2. The prefix is
    // 19 characters long, so the name starts at index 19 and ends before the next blank.
    const auto repetitions_in_order = [](const program_run& run) {
        std::istringstream lines(run.output);
        std::vector<std::string> names;
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("-- LOG(2): Running ", 0) == 0)
                names.push_back(line.substr(19, line.find(' ', 19) - 19));
        return names;
    };
    // Each workload's repetitions one after another, or not.
    const auto grouped = [repetitions_in_order](const program_run& run) {
        // Neighbours with the same name shrink to one block, and a name with two blocks was
        // interrupted. For a a b b the blocks are a b, which counts as grouped; a b a sorts to a a
        // b, and adjacent_find meets the pair. An empty log is not grouped, so a run that logged
        // nothing cannot pass.
        const std::vector<std::string> names = repetitions_in_order(run);
        std::vector<std::string> blocks;
        for (std::size_t k = 0; k < names.size(); ++k)
            if (k == 0 || names[k] != names[k - 1])
                blocks.push_back(names[k]);
        std::sort(blocks.begin(), blocks.end());
        return !names.empty() && std::adjacent_find(blocks.begin(), blocks.end()) == blocks.end();
    };
    // The --processes, --quick and --rigorous cases start from ratings instead of quick, which
    // already sets processes and repetitions. The 0.5 seconds for --benchmark_min_time are two
    // repetitions of 0.25. In the display-only case the first grep counts standard output and the
    // second the file, so "0\n2\n" means that the display dropped both repetitions while the file
    // kept them.
    const struct {
        const char* option;
        // The shell applies redirections from left to right: 2>&1 >/dev/null passes on standard
        // error alone, while a lone 2>&1 mixes both streams.
        std::string command;                       // standard output, or standard error where 2>&1 says
        std::function<bool(const program_run&)> effect;
        double at_least_seconds = 0;               // the run lasts that long, whatever the machine's speed
    } cases[] = {
        {"--help", ratings + " --help", has("Usage: ratings ")},
        {"-h", ratings + " -h", has("Usage: ratings ")},
        {"--version", ratings + " --version", has("ratings (synthbench) ")},
        // One CPU takes one copy only: the refusal says so.
        {"--copies", integer + " --copies=2 2>&1",
         has(two_cpus ? "\nCopies:       2 at once" : "copies do not share a CPU; give at most 1 copies")},
        {"--processes", ratings + " --processes=3 --benchmark_repetitions=2 --benchmark_min_time=0.001 "
                                  "--benchmark_filter=integer",
         has("\nProcesses:    3 of 2 repetitions of every workload")},
        {"--progress", integer + " --progress=always 2>&1 >/dev/null", has("% done")},
        {"--json", integer + " --json=" + file + " >/dev/null; cat " + file, has("\"context\": {")},
        {"--quick", ratings + " --quick --benchmark_min_time=0.001 --benchmark_filter=integer",
         has("\nProcesses:    11 of 2 repetitions of every workload")},
        {"--rigorous", ratings + " --rigorous --benchmark_min_time=0.001 --benchmark_filter=integer",
         has("\nProcesses:    39 of 5 repetitions of every workload")},
        {"--check-system", ratings + " --check-system", has("\nNothing was changed")},
        {"--benchmark_filter", integer, lacks("mix_kernel")},
        {"--benchmark_list_tests", ratings + " --benchmark_list_tests --benchmark_filter=integer",
         [](const program_run& run) { return run.output == "integer_passes\n"; }},
        {"--benchmark_repetitions", quick + " --benchmark_filter=integer --benchmark_repetitions=3 --benchmark_format=json",
         has("\"repetitions\": 3,")},
        {"--benchmark_min_time", integer + " --benchmark_min_time=0.25", has("\ninteger_passes "), 0.5},
        {"--benchmark_min_warmup_time", integer + " --benchmark_min_warmup_time=0.6", has("\ninteger_passes "), 0.6},
        {"--benchmark_enable_random_interleaving",
         quick + " --benchmark_repetitions=6 --benchmark_filter='integer|mix' --v=2 "
                 "--benchmark_enable_random_interleaving=false 2>&1 >/dev/null",
         grouped},
        {"--benchmark_format", integer + " --benchmark_format=csv", has("\n\"integer_passes_rating\",")},
        {"--benchmark_out", integer + " --benchmark_out=" + file + " >/dev/null; cat " + file, has("\"context\": {")},
        {"--benchmark_out_format", integer + " --benchmark_out=" + file + " --benchmark_out_format=csv >/dev/null; cat " + file,
         has("\n\"integer_passes_rating\",")},
        {"--benchmark_report_aggregates_only",
         integer + " --benchmark_out=" + file + " --benchmark_report_aggregates_only=true >/dev/null; cat " + file,
         lacks("\"run_type\": \"iteration\"")},
        {"--benchmark_display_aggregates_only",
         integer + " --benchmark_out=" + file +
             " --benchmark_format=json --benchmark_display_aggregates_only=true | grep -c '\"run_type\": \"iteration\"'; "
             "grep -c '\"run_type\": \"iteration\"' " + file,
         [](const program_run& run) { return run.output == "0\n2\n"; }},
        {"--benchmark_color", integer + " --benchmark_color=true", has("\033[")},
        {"--benchmark_context", integer + " --benchmark_format=json --benchmark_context=owner=me", has("\"owner\": \"me\"")},
        {"--v", integer + " --v=2 2>&1 >/dev/null", has("-- LOG(2): Running integer_passes")},
    };
    const program_run help = run_program(ratings + " --help");
    std::set<std::string> listed;
    std::istringstream lines(help.output);
    // An option counts at the start of a line or after a blank, a comma or an opening bracket. The
    // second group stops at the equals sign, so --benchmark_filter=REGEX yields
    // --benchmark_filter. Only lines indented by exactly two blanks before the dash are searched,
    // which leaves out the wrapped descriptions.
    const std::regex option("(^|[ ,\\[])(--?[a-z][a-z_-]*)");
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("  -", 0) == 0)
            for (std::sregex_iterator m(line.begin(), line.end(), option), end; m != end; ++m)
                listed.insert((*m)[2]);
    std::set<std::string> tested;
    for (const auto& c : cases) {
        tested.insert(c.option);
        EXPECT_EQ(listed.count(c.option), 1u) << c.option << " is not in --help:\n" << help.output;
        // The time includes starting the shell and the program, so it can serve only as a lower
        // bound; a slow machine cannot make this check fail.
        const auto start = std::chrono::steady_clock::now();
        const program_run run = run_program(c.command);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        EXPECT_TRUE(c.effect(run)) << c.option << ": " << c.command << "\n" << run.output;
        EXPECT_GE(took.count(), c.at_least_seconds) << c.option << ": " << c.command;
    }
    // Together with the check in the loop above this makes the two sets equal: a case without a
    // help entry fails there, a help entry without a case fails here.
    for (const std::string& name : listed)
        EXPECT_EQ(tested.count(name), 1u) << name << " is listed but has no case";
    std::remove(file.c_str());
    // The interleaving case checks grouping; its contrary must not look grouped.
    EXPECT_FALSE(grouped(run_program(quick + " --benchmark_repetitions=6 --benchmark_filter='integer|mix' --v=2 "
                                             "2>&1 >/dev/null")));

    const struct {
        const char* option;
        const char* reason;
    } refused[] = {
        {"--benchmark_time_unit=ms", "each workload is rated in its own unit"},
        {"--benchmark_counters_tabular=true", "the tables show each workload's rating"},
    };
    for (const auto& r : refused) {
        const program_run run = run_program(integer + " " + r.option + " 2>&1");
        EXPECT_EQ(run.exit_status, 2) << r.option;
        EXPECT_NE(run.output.find(r.reason), std::string::npos) << r.option << ": " << run.output;
        // The value is cut off because the names in listed carry none: --benchmark_time_unit=ms is
        // looked up as --benchmark_time_unit.
        const std::string name = std::string(r.option).substr(0, std::string(r.option).find('='));
        EXPECT_EQ(listed.count(name), 0u) << name << " is refused but listed";
    }
}

// How many processes and repetitions each command line asks for: the
// repetitions' default follows the processes, and the last value wins.
TEST(Defaults, ProcessesAndTheirRepetitions)
{
    // Asking for copies brings the number of processes down to 1 even when --processes is absent,
    // and the repetitions then take the default for a single process. An explicit
    // --benchmark_repetitions holds with either number of processes.
    const struct {
        std::vector<const char*> arguments;
        int processes, repetitions;
    } cases[] = {
        {{}, default_processes, default_repetitions_per_process},
        {{"--processes=1"}, 1, default_repetitions},
        {{"--processes=3", "--processes=1"}, 1, default_repetitions},
        {{"--processes=9"}, 9, default_repetitions_per_process},
        {{"--benchmark_repetitions=7"}, default_processes, 7},
        {{"--benchmark_repetitions=7", "--processes=1"}, 1, 7},
        {{"--copies=2"}, 1, default_repetitions},
        {{"--copies=2", "--processes=1"}, 1, default_repetitions},
        {{"--processes=1001"}, 1001, default_repetitions_per_process},
        {{"--benchmark_repetitions=10000", "--processes=1"}, 1, 10000},
    };
    for (const auto& c : cases) {
        // The first element stands for the program's name, as in main, so a size of 1 means that
        // no option was given.
        std::vector<const char*> argv = {"ratings"};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        const parsed_options parsed = parse_options(static_cast<int>(argv.size()), argv.data(), 4);
        const std::string line = argv.size() > 1 ? argv[1] : "no options";
        EXPECT_EQ(parsed.refusal, "") << line;
        EXPECT_EQ(parsed.values.processes, c.processes) << line;
        EXPECT_EQ(parsed.values.repetitions, c.repetitions) << line;
        // Google Benchmark must be told the count even when it is a default, and the flag is
        // expected in first place, so reordering benchmark_flags breaks this check.
        EXPECT_EQ(parsed.values.benchmark_flags[0], "--benchmark_repetitions=" + std::to_string(c.repetitions)) << line;
    }
    EXPECT_TRUE(process_interval_ranks(default_processes).full_confidence);
}

TEST(About, TheUsageNamesTheProgramAsInvoked)
{
    // A symbolic link gives the same program a second name. The -f replaces a link left by an
    // earlier run, which would otherwise make ln fail.
    const std::string link = ::testing::TempDir() + "synthbench";
    const program_run made = run_program("ln -sf " + ratings + " " + link);
    ASSERT_EQ(made.exit_status, 0);
    const program_run run = run_program(link + " --help");
    EXPECT_EQ(run.output.rfind("Usage: synthbench ", 0), 0u) << run.output;
    const program_run refused = run_program(link + " --no-such-option 2>&1 >/dev/null");
    EXPECT_EQ(refused.exit_status, 2);
    EXPECT_EQ(refused.output, "synthbench: unrecognized option '--no-such-option'; try 'synthbench --help'\n");
}

TEST(About, VersionAndHelpThatCannotBeWrittenFail)
{
    EXPECT_TRUE(reports_failed_writes(ratings + " --version"));
    EXPECT_TRUE(reports_failed_writes(ratings + " --help"));
}

// The processor as the kernel names it, from the first line that does.
std::string named_processor()
{
    // The keys differ between architectures, and the comparison respects case, so a "processor :
    // 0" line is not taken for "Processor". The value starts after the colon and its blanks. With
    // no such file or no matching line the result is empty, and the caller then skips the
    // comparison.
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    while (std::getline(cpuinfo, line))
        for (const char* key : {"model name", "Processor", "cpu model", "Hardware"})
            if (line.rfind(key, 0) == 0 && line.find(':') != std::string::npos)
                return line.substr(line.find_first_not_of(" \t", line.find(':') + 1));
    return {};
}

TEST(About, TheMachineFactsNameThisProcessorAndItsClockInMegahertz)
{
    const machine_facts facts = collect_machine_facts({});
    const std::string named = named_processor();
    if (!named.empty()) {
        EXPECT_EQ(facts.processor, named);
    }
    // Any processor this runs on: kilohertz or gigahertz fall outside.
    EXPECT_GT(facts.mhz, 50) << facts.mhz;
    // A 3 GHz clock should read 3000; in kilohertz it would be 3000000 and in gigahertz 3, both
    // outside the bounds.
    EXPECT_LT(facts.mhz, 20000) << facts.mhz;
}

// Which workload ran last, at each change: interleaved repetitions change often.
std::string turns;
std::string ready() { return {}; }
void untimed() {}
// A digit is added only when the other workload ran last, so runs 1 1 2 1 leave "121" however
// often a repetition calls its workload. The string is not cleared anywhere, so a second test
// using these functions would start with the old turns.
void run_first() { turns += turns.empty() || turns.back() != '1' ? "1" : ""; }
void run_second() { turns += turns.empty() || turns.back() != '2' ? "2" : ""; }
counter_values rate(double seconds) { return {{"units_per_sec", 1 / seconds}}; }

TEST(Defaults, InterleaveTheWorkloadsRepetitionsAndGiveAFullConfidenceInterval)
{
    EXPECT_TRUE(interval_ranks(default_repetitions).full_confidence) << default_repetitions;
    const workload first = {"first", {ready, untimed, run_first, ready, rate}, "units_per_sec", "units/sec", 0,
                            time_unit::microseconds};
    const workload second = {"second", {ready, untimed, run_second, ready, rate}, "units_per_sec", "units/sec", 0,
                             time_unit::microseconds};
    // Only the time of a repetition and the one process are not the default.
    const char* argv[] = {"ratings", "--benchmark_min_time=0.0001", "--processes=1"};
    const parsed_options parsed = parse_options(3, argv, 1);
    ASSERT_EQ(parsed.refusal, "");
    // The parsed flags have to reach Google Benchmark before the measurement starts, or the short
    // repetition time and the number of repetitions would not apply to it.
    ASSERT_EQ(pass_to_google_benchmark(parsed.values), "");
    const suite_results results = measure_single_copy({&first, &second});
    for (const workload_result& r : results.workloads) {
        EXPECT_EQ(r.error, "") << r.work->name;
        EXPECT_EQ(r.repetitions, static_cast<std::size_t>(default_repetitions)) << r.work->name;
    }
    // One after the other would be "12"; a random order of 300 repetitions
    // has some 150 turns.
    EXPECT_GT(turns.size(), 20u) << turns;
}

// A stream whose writes fail as many times as asked, then succeed.
struct flaky_sink {
    int failures;
    std::string written;
};

ssize_t write_to_sink(void* cookie, const char* data, std::size_t size)
{
    flaky_sink& sink = *static_cast<flaky_sink*>(cookie);
    if (sink.failures > 0) {
        --sink.failures;
        errno = EAGAIN;
        return -1;
    }
    sink.written.append(data, size);
    return static_cast<ssize_t>(size);
}

// The 200 characters exceed the 64-byte buffer, so writing starts inside fputs, and that is where
// the single failure falls. The final flush then succeeds, so its result alone would report
// success; the expected status of 1 needs the earlier error to be remembered.
TEST(About, TextOfWhichAWriteFailedFailsThoughTheLastFlushSucceeds)
{
    const struct {
        int failures;
        int status;
    } cases[] = {{0, 0}, {1, 1}};
    for (const auto& c : cases) {
        // Each case gets a new sink, since the count of failures is used up as writes are refused.
        flaky_sink sink{c.failures, {}};
        std::FILE* out = fopencookie(&sink, "w", {nullptr, write_to_sink, nullptr, nullptr});
        ASSERT_NE(out, nullptr);
        char buffer[64];
        // The buffer must be set before the first output and must outlive the stream, which is why
        // fclose comes before the end of the loop body.
        std::setvbuf(out, buffer, _IOFBF, sizeof buffer);
        const std::string text(200, 'x');
        std::fputs(text.c_str(), out);
        EXPECT_EQ(finish_stdio_output(out), c.status) << c.failures << " failed writes";
        std::fclose(out);
        // After a refused write part of the text may be lost, so the content is compared only when
        // no write failed.
        if (c.failures == 0) {
            EXPECT_EQ(sink.written, text);
        }
    }
}

TEST(About, TheJsonContextCarriesTheVersion)
{
    // --processes is not given, so the default of several processes applies and the version must
    // appear in the report of such a run.
    const program_run run = run_program(ratings + " --benchmark_min_time=0.01 --benchmark_repetitions=2"
                                                  " --benchmark_filter=mix_kernel/single --benchmark_format=json");
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_NE(run.output.find(std::string("\"version\": \"") + PROJECT_VERSION + "\""), std::string::npos)
        << run.output;
}

}  // namespace
