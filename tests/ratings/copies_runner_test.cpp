// `ratings --copies` as a user runs it.

#include "json_reading.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sched.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

int allowed_cpu_count()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof set, &set);
    return CPU_COUNT(&set);
}

const std::string ratings = program_command(RATINGS);
// Long enough for a unit of every workload in a sanitized build on a busy machine.
const std::string quick = " --benchmark_min_time=0.1 --benchmark_repetitions=4";

bool every_copy_finished_a_unit(const std::string& output)
{
    static const std::regex no_unit("finished\\s+no\\s+unit");
    return !std::regex_search(output, no_unit);
}

// ratings with the arguments, in windows of min_time seconds, until the
// output is complete (by default: no copy is left without a unit in the
// measured interval): a busy machine can keep a copy off its CPU for a
// whole window, and a sanitized build's unit can outlast one, neither a
// fault of the run. Each new try, up to attempts, has windows four times as
// long; the last run is returned whatever it says, and min_time is left at
// the length of its windows.
program_run rated_run(const std::string& command, double& min_time, const std::string& redirect = "",
                      const std::function<bool(const std::string&)>& complete = every_copy_finished_a_unit,
                      int attempts = 3)
{
    program_run run;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (attempt > 0)
            min_time *= 4;
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%g", min_time);
        run = run_program(command + " --benchmark_min_time=" + seconds + redirect);
        if (complete(run.output))
            break;
    }
    return run;
}

TEST(RatingsCopies, RefusesCountsThatAreNoCopiesOrDoNotFitTheCpus)
{
    const std::string too_many = std::to_string(allowed_cpu_count() + 1);
    for (const std::string& value : {std::string("0"), std::string("-1"), std::string("two"), std::string("1.5"),
                                     std::string(), too_many}) {
        const program_run run = run_program(ratings + " --copies=" + value + " 2>&1 >/dev/null");
        EXPECT_EQ(run.exit_status, 2) << value;
        EXPECT_EQ(run.output.rfind("ratings: --copies=" + value + ": ", 0), 0u) << run.output;
        EXPECT_EQ(run.output.find('\n'), run.output.size() - 1) << run.output;
    }
    EXPECT_EQ(run_program(ratings + " --copies 2>/dev/null").exit_status, 2);
    // As GNU tools take it, the value may follow as the next argument.
    const program_run apart = run_program(ratings + " --copies " + too_many + " 2>&1 >/dev/null");
    EXPECT_EQ(apart.exit_status, 2);
    EXPECT_EQ(apart.output.rfind("ratings: --copies=" + too_many + ": this process may run on ", 0), 0u) << apart.output;
}

std::set<std::string> entry_names(const std::string& json)
{
    std::set<std::string> names;
    for (const json_value& entry : benchmark_entries(json))
        names.insert(entry["name"].text);
    return names;
}

TEST(RatingsCopies, OneCopyIsTheSingleCopyRun)
{
    const std::string filtered = quick + " --benchmark_filter=mix_kernel/double --benchmark_format=json";
    const program_run plain = run_program(ratings + filtered);
    const program_run one = run_program(ratings + " --copies 1" + filtered);
    EXPECT_EQ(one.exit_status, 0);
    EXPECT_EQ(one.output.find("\"copies\""), std::string::npos) << one.output;
    EXPECT_EQ(entry_names(one.output), entry_names(plain.output)) << one.output;
}

TEST(RatingsCopies, TheJsonCarriesTheCopiesAndTheThroughputOfEveryWorkload)
{
    if (allowed_cpu_count() < 2)
        GTEST_SKIP() << "one CPU";
    double min_time = 0.1;
    const std::string command = ratings + " --copies=2 --benchmark_format=json --benchmark_repetitions=4";
    // A CPU whose lone windows held no whole unit (a sanitized build on a
    // busy machine) has no lone rate: longer windows until all five
    // workloads' three aggregates have both CPUs'.
    const std::regex lone_rate("\"single_copy_[A-Za-z_]+_cpu[0-9]+\"");
    const auto every_lone_rate = [&](const std::string& text) {
        return every_copy_finished_a_unit(text) &&
               std::distance(std::sregex_iterator(text.begin(), text.end(), lone_rate), std::sregex_iterator()) >=
                   static_cast<std::ptrdiff_t>(rated_workloads().size() * 3 * 2);
    };
    const program_run run = rated_run(command, min_time, "", every_lone_rate, 5);
    EXPECT_EQ(run.exit_status, 0) << run.output;
    EXPECT_NE(run.output.find("\"copies\": \"2\""), std::string::npos) << run.output;
    EXPECT_EQ(rate_context_fault(run.output, rated_workloads()), "");
    const json_value context = parse_json(run.output)["context"];
    std::vector<int> first_cpus;
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof set, &set);
    for (int cpu = 0; cpu < CPU_SETSIZE && first_cpus.size() < 2; ++cpu)
        if (CPU_ISSET(cpu, &set))
            first_cpus.push_back(cpu);
    std::map<std::string, json_value> entries;
    for (const json_value& entry : benchmark_entries(run.output))
        entries[entry["name"].text] = entry;
    for (const std::string& workload : rated_workloads()) {
        const std::string rate = context["rate_counter " + workload].text;
        for (const char* aggregate : {"_rating", "_rating_low", "_rating_high"}) {
            const std::string name = workload + aggregate;
            ASSERT_EQ(entries.count(name), 1u) << name;
            EXPECT_FALSE(entries[name].has("error_occurred")) << name;
            for (const std::string& counter :
                 {"aggregate_" + rate, std::string("efficiency"), "single_copy_" + rate, "slowest_copy_" + rate})
                EXPECT_GT(entries[name][counter].number_value, 0) << counter << " in " << name;
            // Each copy's CPU alone: the copies take the first two allowed CPUs.
            for (int cpu : first_cpus) {
                const std::string lone = "single_copy_" + rate + "_cpu" + std::to_string(cpu);
                EXPECT_GT(entries[name].has(lone) ? entries[name][lone].number_value : 0, 0) << lone << " in " << name;
            }
        }
    }
}

TEST(RatingsCopies, TheTableShowsTheThroughputOfEveryWorkload)
{
    if (allowed_cpu_count() < 2)
        GTEST_SKIP() << "one CPU";
    // On the last two CPUs this process may use, which need not start at 0.
    std::vector<int> cpus;
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof set, &set);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set))
            cpus.push_back(cpu);
    const int a = cpus[cpus.size() - 2], b = cpus.back();
    double min_time = 0.1;
    // Wide enough for the tables, which a narrower report stacks row by row.
    const program_run run = rated_run("COLUMNS=200 taskset -c " + std::to_string(a) + "," + std::to_string(b) + " " + ratings +
                                          " --copies=2 --benchmark_repetitions=4",
                                      min_time);
    EXPECT_EQ(run.exit_status, 0) << run.output;
    const std::string names = "(dense_solve/double|dense_solve/single|integer_passes|mix_kernel/double|mix_kernel/single) +";
    const std::regex throughput_row("\n" + names + "[0-9.]+ +[0-9.]+ to [0-9.]+ +[0-9.]+ +[0-9.]+ to [0-9.]+\n");
    const std::regex copies_row("\n" + names + "[0-9.]+ +[0-9.]+ #[01] +[0-9.]+ #[01]\n");
    for (const std::regex& row : {throughput_row, copies_row}) {
        std::size_t rows = 0;
        for (std::string::const_iterator at = run.output.begin(); ; ++rows) {
            std::smatch m;
            if (!std::regex_search(at, run.output.cend(), m, row))
                break;
            at = m[0].second - 1;
        }
        EXPECT_EQ(rows, 5u) << run.output;
    }
    const std::string pinned = std::to_string(a) + (b == a + 1 ? "-" : ",") + std::to_string(b);
    EXPECT_NE(run.output.find("Copies:       2 at once, one per CPU (CPUs " + pinned + ");"), std::string::npos)
        << run.output;
    // The minimum time is the length of a window, and each repetition one.
    char windows[64];
    std::snprintf(windows, sizeof windows, " over 4 windows of %g s in 4 rounds ", min_time);
    const std::string unwrapped = std::regex_replace(run.output, std::regex("\n +"), " ");
    EXPECT_NE(unwrapped.find(windows), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Every copy of every workload computed its known result.\n"), std::string::npos);
}

TEST(RatingsCopies, AReportThatCannotBeWrittenEndsWithStatusOne)
{
    if (allowed_cpu_count() < 2)
        GTEST_SKIP() << "one CPU";
    const std::string run = ratings + " --copies=2 --benchmark_filter=mix_kernel/double --benchmark_repetitions=2";
    const std::string errors = testing::TempDir() + "unwritten_errors_" + std::to_string(getpid());
    for (const char* format : {"", " --benchmark_format=json"}) {
        EXPECT_TRUE(fails_to_write(run + format + " --benchmark_min_time=0.05"));
        // Written, the same run ends well: the status 1 above is the write's.
        double min_time = 0.05;
        const program_run written = rated_run(run + format, min_time, " 2>" + errors);
        EXPECT_EQ(written.exit_status, 0) << format << written.output;
        EXPECT_EQ(read_file(errors), "") << format;
    }
    const std::string path = ::testing::TempDir() + "ratings_copies_unwritable.json";
    const program_run to_file = run_program("(trap '' XFSZ; ulimit -f 0; exec " + run +
                                            " --benchmark_min_time=0.05 --benchmark_out=" + path + ") 2>&1 >/dev/null");
    EXPECT_EQ(to_file.exit_status, 1);
    EXPECT_EQ(to_file.output, "error: the ratings could not be written to " + path + ": File too large\n");
}

// The processes whose parent is pid.
bool gone(pid_t pid)
{
    return kill(pid, 0) == -1 && errno == ESRCH;
}

struct started_runner {
    pid_t pid;
    std::string errors_path;
};

// Starts ratings on the integer workload with two copies, each window
// min_time seconds, and returns once the runner has the given number of
// children: 1 while the copy alone runs, 2 for the copies together.
// SIGHUP may be ignored, as nohup leaves it.
started_runner start_copies(std::vector<pid_t>& copies, const char* min_time = "1", std::size_t children = 2,
                            bool ignore_hangup = false, const std::string& output = "/dev/null")
{
    started_runner runner{-1, testing::TempDir() + "copies_errors_" + std::to_string(getpid())};
    const std::string min_time_flag = std::string("--benchmark_min_time=") + min_time;
    runner.pid = fork();
    if (runner.pid == 0) {
        std::freopen(runner.errors_path.c_str(), "w", stderr);
        std::freopen(output.c_str(), "w", stdout);
        if (ignore_hangup)
            std::signal(SIGHUP, SIG_IGN);
        execl(RATINGS, RATINGS, "--copies=2", "--benchmark_filter=integer_passes", "--benchmark_repetitions=2",
              min_time_flag.c_str(), static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    // First the single copy runs, then the two; 30 s is far more than that.
    for (int tries = 0; tries < 3000; ++tries) {
        copies = children_of(runner.pid);
        if (copies.size() == children)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return runner;
}

// Waits up to the given time for the runner to end: true, with its status,
// when it did; otherwise it is killed.
bool ends_within(pid_t pid, std::chrono::seconds limit, int& status)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (waitpid(pid, &status, WNOHANG) == pid)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return false;
}

TEST(RatingsCopies, ACopyKilledOrStoppedEndsTheRunWithStatusOneAndLeavesNoProcess)
{
    if (allowed_cpu_count() < 2)
        GTEST_SKIP() << "one CPU";
    const struct {
        int signal_number;
        const char* says;
    } cases[] = {
        {SIGKILL, "was killed by signal 9 \\(Killed\\)"},
        {SIGTERM, "was killed by signal 15 \\(Terminated\\)"},
        // Its windows take a second; the runner gives up some seconds later.
        {SIGSTOP, "reported nothing for [0-9.]+ s, far longer than its windows take, and was stopped"},
    };
    for (const auto& c : cases) {
        std::vector<pid_t> copies;
        const started_runner runner = start_copies(copies);
        ASSERT_EQ(copies.size(), 2u);
        ASSERT_EQ(kill(copies[1], c.signal_number), 0);
        int status = 0;
        ASSERT_TRUE(ends_within(runner.pid, std::chrono::seconds(60), status))
            << c.says << ": the runner still waited for the copy after a minute";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status << " after " << c.signal_number;
        const std::string errors = read_file(runner.errors_path);
        EXPECT_TRUE(std::regex_search(errors, std::regex(std::string("^error: integer_passes with 2 copies: copy [01] "
                                                                     "\\(CPU [0-9]+\\) ") +
                                                         c.says + "\n$")))
            << errors;
        for (pid_t copy : copies)
            EXPECT_TRUE(gone(copy)) << copy;
    }
}

TEST(RatingsCopies, ACopyStoppedForPartOfAPhaseIsNamedAndCharged)
{
    if (allowed_cpu_count() < 2)
        GTEST_SKIP() << "one CPU";
    // Two rounds of one window of 1 s; the copies work 0.05 s before it.
    // Copy 1 stops for 0.5 s of the first round's window, far less than the
    // watchdog's patience, and does about a quarter less than its pace. On a
    // loaded machine the stop can miss the window, or another copy lose as
    // much to the load: up to three tries, and one must name copy 1.
    // Alone, or in one warning with the other copy.
    const std::regex named("warning: (integer_passes with 2 copies: copy 1 \\(CPU [0-9]+\\) did [0-9]+% less work "
                           "than its own pace|.*integer_passes with 2 copies: copy 1 \\(CPU [0-9]+\\) \\([0-9]+%\\) "
                           "did that much less work than their own pace)");
    std::string text;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const std::string output = testing::TempDir() + "copies_stopped_" + std::to_string(getpid());
        std::vector<pid_t> copies;
        const started_runner runner = start_copies(copies, "1", 2, false, output);
        ASSERT_EQ(copies.size(), 2u);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ASSERT_EQ(kill(copies[1], SIGSTOP), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        ASSERT_EQ(kill(copies[1], SIGCONT), 0);
        int status = 0;
        ASSERT_TRUE(ends_within(runner.pid, std::chrono::seconds(100), status));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << ": " << read_file(runner.errors_path);
        text = std::regex_replace(read_file(output), std::regex("\n +"), " ");
        std::remove(output.c_str());
        if (std::regex_search(text, named))
            break;
    }
    EXPECT_TRUE(std::regex_search(text, named)) << text;
}

TEST(RatingsCopies, AnInterruptEndsEveryCopyAtOnce)
{
    if (allowed_cpu_count() < 2)
        GTEST_SKIP() << "one CPU";
    // Interrupted while the copy alone measures its first window of 20 s,
    // and while the two copies measure theirs.
    for (std::size_t children : {1u, 2u}) {
        std::vector<pid_t> copies;
        const started_runner runner = start_copies(copies, children == 1 ? "20" : "1", children);
        ASSERT_EQ(copies.size(), children);
        // To the runner alone, not to its process group as a terminal would.
        ASSERT_EQ(kill(runner.pid, SIGINT), 0);
        int status = 0;
        ASSERT_TRUE(ends_within(runner.pid, std::chrono::seconds(10), status)) << "the window ran on";
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
        for (pid_t copy : copies)
            EXPECT_TRUE(gone(copy)) << copy;
    }
}

TEST(RatingsCopies, AHangupIgnoredAsUnderNohupStaysIgnored)
{
    if (allowed_cpu_count() < 2)
        GTEST_SKIP() << "one CPU";
    std::vector<pid_t> copies;
    const started_runner runner = start_copies(copies, "1", 2, true);
    ASSERT_EQ(copies.size(), 2u);
    ASSERT_EQ(kill(runner.pid, SIGHUP), 0);
    for (pid_t copy : copies)
        ASSERT_EQ(kill(copy, SIGHUP), 0);
    int status = 0;
    ASSERT_TRUE(ends_within(runner.pid, std::chrono::seconds(100), status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << ": " << read_file(runner.errors_path);
}

TEST(RatingsCopies, CopiesDieWithARunnerKilledOutright)
{
    if (allowed_cpu_count() < 2)
        GTEST_SKIP() << "one CPU";
    // The copy becomes this process's child when the runner dies, so that
    // its end can be awaited: at once, not after its window of 20 s. A copy
    // still waiting for its start when the runner dies ends then too.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    std::vector<pid_t> copies;
    const started_runner runner = start_copies(copies, "20", 1);
    ASSERT_EQ(copies.size(), 1u);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ASSERT_EQ(kill(runner.pid, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(runner.pid, &status, 0), runner.pid);
    EXPECT_TRUE(ends_within(copies[0], std::chrono::seconds(10), status)) << "the copy ran on";
}

// A run of many processes keeps the same care for its one worker at a time
// (the helpers above serve it too): each worker here measures for 20 s.
pid_t start_processes(std::vector<pid_t>& workers, const std::string& errors_path)
{
    const pid_t pid = fork();
    if (pid == 0) {
        std::freopen(errors_path.c_str(), "w", stderr);
        std::freopen("/dev/null", "w", stdout);
        execl(RATINGS, RATINGS, "--processes=3", "--benchmark_filter=integer_passes", "--benchmark_repetitions=2",
              "--benchmark_min_time=10", static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    for (int tries = 0; tries < 3000 && workers.empty(); ++tries) {
        workers = children_of(pid);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return pid;
}

TEST(RatingsProcesses, AnInterruptOrAKilledWorkerEndsTheRunAndLeavesNoWorker)
{
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    const std::string errors_path = testing::TempDir() + "processes_errors_" + std::to_string(getpid());
    const struct {
        const char* name;
        bool to_worker;
        int signal_number;
    } cases[] = {
        {"interrupted", false, SIGINT},
        {"terminated", false, SIGTERM},
        {"worker killed", true, SIGKILL},
        {"runner killed outright", false, SIGKILL},
    };
    for (const auto& c : cases) {
        std::vector<pid_t> workers;
        const pid_t runner = start_processes(workers, errors_path);
        ASSERT_EQ(workers.size(), 1u) << c.name;
        // To the runner alone, not to its process group as a terminal would.
        ASSERT_EQ(kill(c.to_worker ? workers[0] : runner, c.signal_number), 0) << c.name;
        int status = 0;
        ASSERT_TRUE(ends_within(runner, std::chrono::seconds(10), status)) << c.name << ": the worker ran on";
        if (c.to_worker) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << c.name << ": " << status;
            EXPECT_EQ(read_file(errors_path), "error: worker 1 of 3 was killed by signal 9 (Killed)\n") << c.name;
        } else {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal_number) << c.name << ": " << status;
        }
        // A worker left behind is this process's child now, and would run on for its 20 s.
        int worker_status = 0;
        const bool ended = waitpid(workers[0], &worker_status, WNOHANG) == workers[0] || gone(workers[0]) ||
                           ends_within(workers[0], std::chrono::seconds(5), worker_status);
        EXPECT_TRUE(ended) << c.name << ": the worker ran on";
    }
    std::remove(errors_path.c_str());
}

}  // namespace
