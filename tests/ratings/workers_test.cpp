// The workers of a run of many processes: their line protocol on strings,
// the runner's handling of a child that misbehaves (shell scripts for
// workers), and the figures merged from the processes.

#include "benchmark_records.h"
#include "estimate.h"
#include "workers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <string>
#include <vector>

#include <dirent.h>
#include <unistd.h>

namespace {

using entry = benchmark::BenchmarkReporter::Run;

std::string none() { return {}; }
void nothing() {}
// The rate is inverse to the time, so that a record's counter can be checked against its time: 5
// seconds give 2000.
counter_values flints(double seconds) { return {{"KFlints_per_sec", 10000 / seconds}}; }

// The functions are stubs, since these tests hand in times or text and never run the workload
// itself.
const workload mix = {"mix", {none, nothing, nothing, none, flints}, "KFlints_per_sec", "KFlints/sec", 1,
                      time_unit::microseconds};
// A name with a slash and another time unit than mix, so that a mixed-up workload or unit shows in
// the records.
const workload solve = {"solve/double", {none, nothing, nothing, none, flints}, "KFlints_per_sec", "KFlints/sec", 1,
                        time_unit::milliseconds};
// The order here is the index into the times and errors that are read back: 0 is mix, 1 is
// solve/double.
const std::vector<const workload*> both = {&mix, &solve};

TEST(WorkerProtocol, ReadsTimesAndErrorsOfEveryWorkload)
{
    worker_times measured;
    // The lines of the two workloads alternate: each time goes to the workload it names, and the
    // order within a workload is kept.
    const std::string text = "synthbench-worker 1\ntime mix 0.5\ntime solve/double 2e-3\ntime mix 0.25\n"
                             "time solve/double 0.0025000000000000001\nend\n";
    // An empty string means that the report was accepted; anything else is the problem, in words.
    ASSERT_EQ(read_worker_report(text, both, 2, measured), "");
    EXPECT_EQ(measured.times[0], (std::vector<double>{0.5, 0.25}));
    EXPECT_EQ(measured.times[1], (std::vector<double>{2e-3, 0.0025}));
    EXPECT_EQ(measured.errors, (std::vector<std::string>{"", ""}));

    // An error takes the place of all the workload's times, so solve/double is complete without
    // the two that are asked for. Its text runs to the end of the line, blanks included.
    const std::string failed = "synthbench-worker 1\nerror solve/double invalid: x is 2 instead of 3\ntime mix 1\n"
                               "time mix 1\nend\n";
    ASSERT_EQ(read_worker_report(failed, both, 2, measured), "");
    EXPECT_EQ(measured.errors[1], "invalid: x is 2 instead of 3");
    EXPECT_TRUE(measured.times[1].empty());
}

TEST(WorkerProtocol, RefusesWhatIsNotExactlyTheProtocol)
{
    const std::string head = "synthbench-worker 1\n";
    // Two times for each workload, as the calls below ask for, so a case that replaces one of
    // these pieces leaves the rest of the report valid.
    const std::string mix_times = "time mix 1\ntime mix 2\n";
    const std::string solve_times = "time solve/double 1\ntime solve/double 2\n";
    // Each text breaks the protocol in one place. The cases with a bad number keep a second, good
    // time of mix, so that the count cannot be what is refused. The end line must be the last one:
    // a time after it is reported as a missing end.
    const struct {
        const char* name;
        std::string text;
        const char* says;
    } cases[] = {
        {"nothing", "", "its output does not start with 'synthbench-worker 1'"},
        {"another version", "synthbench-worker 2\n" + mix_times + solve_times + "end\n", "does not start with"},
        {"no end", head + mix_times + solve_times, "its output has no 'end' line"},
        {"cut in a line", head + mix_times + solve_times + "en", "ends in the middle of a line: 'en'"},
        {"after the end", head + mix_times + solve_times + "end\ntime mix 1\n", "has no 'end' line"},
        {"unknown line", head + "speed mix 1\n" + mix_times + solve_times + "end\n", "does not know: 'speed mix 1'"},
        {"no name", head + "time\n" + mix_times + solve_times + "end\n", "does not know: 'time'"},
        {"no value", head + "time mix\n" + mix_times + solve_times + "end\n", "does not know: 'time mix'"},
        {"unknown workload", head + "time integer 1\n" + mix_times + solve_times + "end\n",
         "not asked for: 'integer'"},
        {"not a number", head + "time mix fast\ntime mix 1\n" + solve_times + "end\n", "not a positive number"},
        {"trailing text", head + "time mix 1s\ntime mix 1\n" + solve_times + "end\n", "not a positive number"},
        {"two values", head + "time mix 1 2\ntime mix 1\n" + solve_times + "end\n", "not a positive number"},
        {"zero", head + "time mix 0\ntime mix 1\n" + solve_times + "end\n", "not a positive number"},
        {"negative", head + "time mix -1\ntime mix 1\n" + solve_times + "end\n", "not a positive number"},
        {"infinite", head + "time mix inf\ntime mix 1\n" + solve_times + "end\n", "not a positive number"},
        {"nan", head + "time mix nan\ntime mix 1\n" + solve_times + "end\n", "not a positive number"},
        {"too few", head + "time mix 1\n" + solve_times + "end\n", "it wrote 1 times of mix instead of 2"},
        {"too many", head + mix_times + "time mix 3\n" + solve_times + "end\n", "3 times of mix instead of 2"},
        {"missing workload", head + mix_times + "end\n", "0 times of solve/double instead of 2"},
        {"empty error", head + "error mix \n" + solve_times + "end\n", "an error for mix"},
        {"error and times", head + mix_times + "error mix wrong\n" + solve_times + "end\n", "an error for mix"},
        {"times after an error", head + "error mix wrong\ntime mix 1\n" + solve_times + "end\n", "after an error"},
        {"two errors", head + "error mix wrong\nerror mix again\n" + solve_times + "end\n", "an error for mix"},
        {"a blank before the number", head + "time mix  1\ntime mix 1\n" + solve_times + "end\n",
         "not a positive number"},
        {"a tab before the number", head + "time mix \t1\ntime mix 1\n" + solve_times + "end\n",
         "not a positive number"},
    };
    for (const auto& c : cases) {
        // Fresh for each case, so that nothing taken in before a refusal carries over into the
        // next.
        worker_times measured;
        const std::string problem = read_worker_report(c.text, both, 2, measured);
        // Only a part of the message is compared. A report that was wrongly accepted gives an
        // empty problem, in which nothing is found, so that fails too.
        EXPECT_NE(problem.find(c.says), std::string::npos) << c.name << ": " << problem;
    }
}

// The worker's side reads back on the runner's as the same times, to the last
// bit, and an error with a line break stays one line.
TEST(WorkerProtocol, TheWorkersLinesReadBackAsItsTimes)
{
    suite_results measured;
    workload_result timed;
    timed.work = &mix;
    // Neither 0.1 nor a third is exact in binary, so a report written with too few digits would
    // read back as a different double.
    const std::vector<double> times = {0.1, 1.0 / 3, 2.5e-7};
    // Each repetition is three iterations with their accumulated time, while the protocol carries
    // the time of one iteration.
    for (double t : times)
        timed.measured.push_back({3, t * 3, t * 3, 0});
    // A statistic beside the repetitions must not become a time line: the report would then hold
    // four times of mix, and reading it for three would fail.
    timed.statistics.push_back({"rating", 3, 0.3, 0.3, false, {}});
    workload_result failed;
    failed.work = &solve;
    failed.error = "invalid: a\nb";
    measured.workloads = {timed, failed};
    const std::string text = worker_report(measured);
    // Nothing stands between the heading and the first time.
    EXPECT_EQ(text.substr(0, text.find("time")), "synthbench-worker 1\n");
    // The line break inside the error has become a blank, since the protocol ends an error at the
    // end of its line. The end line follows at once.
    EXPECT_NE(text.find("\nerror solve/double invalid: a b\nend\n"), std::string::npos) << text;
    worker_times back;
    // The later checks index into what was read, so a refusal has to end the test here.
    ASSERT_EQ(read_worker_report(text, both, 3, back), "") << text;
    ASSERT_EQ(back.times[0].size(), times.size());
    for (std::size_t k = 0; k < times.size(); ++k) {
        // Stored, so that an x87 build compares doubles, not its wider registers.
        volatile double accumulated = times[k] * 3;
        // Multiplying by 3 and dividing again can round to a neighbour of the original value, so
        // the expected time goes through the same steps.
        volatile double per_iteration = accumulated / 3;
        // Compared exactly, without a tolerance, because the text form has to keep every bit.
        EXPECT_EQ(back.times[0][k], per_iteration) << k;
    }
    EXPECT_EQ(back.errors[1], "invalid: a b");
}

// Thirteen processes of three repetitions: process p is p times as slow as
// the first (its fastest repetition is p), and the last repetition of every
// odd process is disturbed.
TEST(ProcessResult, IsTheFastestThirdOfTheProcessesWithTheRanksOfItsInterval)
{
    std::vector<std::vector<double>> by_process;
    for (int p = 1; p <= 13; ++p) {
        const double fastest = p;
        // The fastest repetition stands in the middle, so taking the first or last one gives a
        // wrong rating. Of the third repetitions, 1.5 times the fastest counts as disturbed and
        // 1.02 times does not.
        by_process.push_back({fastest * 1.01, fastest, p % 2 == 1 ? fastest * 1.5 : fastest * 1.02});
    }
    // Shuffled across processes: the order of the processes is not the order of their ratings.
    std::swap(by_process[0], by_process[9]);
    // Each process counts once, by its fastest repetition, so the ratings are 1 to 13 in shuffled
    // order.
    const workload_result r = result_of_processes(solve, by_process);
    EXPECT_EQ(r.error, "");
    // A third of 13 is 4.33, rounded up to the fifth fastest process, whose rating is 5.
    EXPECT_DOUBLE_EQ(r.times.time, 5) << "x_(5) of 13";
    EXPECT_DOUBLE_EQ(r.times.low, 1) << "x_(1) of 13";
    EXPECT_DOUBLE_EQ(r.times.high, 10) << "x_(10) of 13";
    // The odd processes are 1, 3, 5, 7, 9, 11 and 13: seven disturbed repetitions among 13 * 3 =
    // 39.
    EXPECT_DOUBLE_EQ(r.times.disturbed, 7.0 / 39);
    EXPECT_EQ(r.repetitions, 39u);
    ASSERT_EQ(r.process_times.size(), 13u);
    // The ratings stay in the order of the processes, not sorted: the swap put the process with
    // rating 10 first. The drift estimate needs this order to pair them with the starts.
    EXPECT_DOUBLE_EQ(r.process_times[0], 10);
    // The twentieth of the 39 sorted times: 19 lie below 7.5, which is itself the disturbed
    // repetition of the process rated 5.
    EXPECT_DOUBLE_EQ(r.median, 7.5) << "of all 39 repetitions";

    // Fourteen entries, so that the process numbers 1 to 13 index it directly; entry 0 stays
    // unused.
    std::vector<int> per_process(14, 0);
    std::vector<std::string> aggregates;
    suite_results in_processes;
    in_processes.mode = run_mode::processes;
    // The 4 is the family index that every record has to carry.
    for (const entry& run : records_of(r, in_processes, 4)) {
        EXPECT_EQ(run.run_name.function_name, "solve/double");
        EXPECT_EQ(run.family_index, 4);
        EXPECT_EQ(run.time_unit, benchmark::kMillisecond);
        EXPECT_EQ(run.counters.count("KFlints_per_sec"), 1u);
        // Aggregates summarise all processes and are only collected here; what gets past this
        // branch is a single repetition with a process counter.
        if (run.run_type == entry::RT_Aggregate) {
            aggregates.push_back(run.aggregate_name);
            if (run.aggregate_name == "rating") {
                EXPECT_DOUBLE_EQ(run.counters.at("processes"), 13);
                EXPECT_DOUBLE_EQ(run.counters.at("disturbed"), 7.0 / 39);
                // The rating's record carries the time 5 itself, and its rate has to follow from
                // that time: 10000 / 5 = 2000.
                EXPECT_DOUBLE_EQ(run.real_accumulated_time, 5);
                EXPECT_DOUBLE_EQ(run.counters.at("KFlints_per_sec"), 10000.0 / 5);
            }
            continue;
        }
        // Counters are doubles, so the process number is converted before it can index anything.
        const int process = static_cast<int>(run.counters.at("process"));
        // Stops before a number out of range would index past the vectors below.
        ASSERT_TRUE(process >= 1 && process <= 13) << process;
        ++per_process[static_cast<std::size_t>(process)];
        // Process numbers start at 1, positions in the vector at 0.
        const std::vector<double>& times = by_process[static_cast<std::size_t>(process - 1)];
        // Looked up among the times of this process alone, so a repetition credited to another
        // process is not found.
        EXPECT_NE(std::find(times.begin(), times.end(), run.real_accumulated_time / static_cast<double>(run.iterations)),
                  times.end())
            << "a time of its own process";
    }
    for (int p = 1; p <= 13; ++p)
        EXPECT_EQ(per_process[static_cast<std::size_t>(p)], 3) << p;
    // The order is part of the expectation, as is the absence of any further aggregate.
    EXPECT_EQ(aggregates, (std::vector<std::string>{"median", "rating", "rating_low", "rating_high"}));
}

// Seven processes have no 95% interval: the widest, fastest to slowest.
TEST(ProcessResult, TooFewProcessesGetTheWidestInterval)
{
    std::vector<std::vector<double>> by_process;
    // Sorted, the ratings are 1, 2, 3, 4, 5, 8 and 9. A third of seven is 2.33, rounded up to the
    // third, which is 3. Both repetitions of a process are equal, so none is disturbed.
    for (double fastest : {5.0, 3.0, 9.0, 1.0, 4.0, 8.0, 2.0})
        by_process.push_back({fastest, fastest});
    const workload_result r = result_of_processes(mix, by_process);
    EXPECT_DOUBLE_EQ(r.times.time, 3) << "x_(3) of 7";
    EXPECT_DOUBLE_EQ(r.times.low, 1);
    EXPECT_DOUBLE_EQ(r.times.high, 9);
    EXPECT_DOUBLE_EQ(r.times.disturbed, 0);
}

// Six repetitions in all, from three processes of two: the median of them
// all is the mean of the third and fourth.
TEST(ProcessResult, TheMedianOfAnEvenCountIsTheMeanOfTheTwoMiddleRepetitions)
{
    // Sorted across the processes the times are 1 to 6, so the median is (3 + 4) / 2 = 3.5.
    const workload_result r = result_of_processes(mix, {{1, 4}, {6, 2}, {3, 5}});
    EXPECT_EQ(r.repetitions, 6u);
    EXPECT_DOUBLE_EQ(r.median, 3.5);
}

// The second process of three finds mix invalid; the third rates it again.
TEST(ProcessResult, AWorkloadThatOneProcessFoundInvalidStaysInvalid)
{
    // Indexed by workload, then process, then repetition; a worker's own times lack the level of
    // the process.
    std::vector<std::vector<std::vector<double>>> times(2);
    std::vector<std::string> errors(2);
    const worker_times rated = {{{1, 2}, {3, 4}}, {"", ""}};
    const worker_times failed = {{{}, {3, 4}}, {"invalid: x is 2 instead of 3", ""}};
    // The good process after the failed one must not clear the error, and the one before it must
    // not prevent it.
    for (const worker_times* process : {&rated, &failed, &rated})
        add_worker_times(*process, times, errors);
    EXPECT_EQ(errors, (std::vector<std::string>{"invalid: x is 2 instead of 3", ""}));
    // The error of mix does not touch the other workload, which keeps its times from all three
    // processes.
    EXPECT_EQ(times[1], (std::vector<std::vector<double>>(3, {3, 4})));
}

// Thirteen processes a second apart: both workloads 2% slower in each
// process than in the one before, or alternately fast and slow.
TEST(ProcessResult, TheDriftIsOfTheProcessRatingsAgainstTheirStarts)
{
    // Builds a whole run in which process p starts at second p and both workloads follow the same
    // pattern.
    const auto run = [](bool slowing) {
        suite_results s;
        s.processes = 13;
        for (int p = 0; p < 13; ++p)
            s.process_starts.push_back(p);
        for (const workload* w : both) {
            std::vector<std::vector<double>> by_process;
            for (int p = 0; p < 13; ++p) {
                // Slowing, the last process takes 1.02^12, about 1.27 times as long as the first.
                // Otherwise the times alternate by 0.1 % and have no trend.
                const double t = slowing ? std::pow(1.02, p) : (p % 2 == 0 ? 1.0 : 1.001);
                // The second repetition is slightly slower, so the rating of the process is
                // exactly t.
                by_process.push_back({t, t * 1.001});
            }
            s.workloads.push_back(result_of_processes(*w, by_process));
        }
        return s;
    };
    suite_results slowing = run(true);
    drift_estimate d = drift_of_processes(slowing);
    EXPECT_TRUE(d.drifted);
    // The change is one of speed, not of time: 1 / 1.02^12 - 1 is about -0.21, negative because
    // the machine slows down.
    EXPECT_NEAR(d.change, std::pow(1.02, -12) - 1, 1e-9);
    // Intervals that the change itself widened do not hide it.
    suite_results wide = slowing;
    // A high end at 1.3 times the low one is wider than the whole slowdown of about 1.27, so a
    // comparison with the intervals alone would find nothing.
    for (workload_result& r : wide.workloads)
        r.times.high = r.times.low * 1.3;
    EXPECT_TRUE(drift_of_processes(wide).drifted);
    // An unrated workload, and one whose processes do not match the starts, are left out.
    slowing.workloads[1].error = "invalid: wrong";
    // Both workloads slow alike, so the one that is left gives the same change as the two
    // together.
    EXPECT_NEAR(drift_of_processes(slowing).change, std::pow(1.02, -12) - 1, 1e-9);
    // Twelve ratings against thirteen starts cannot be paired. With the other workload already in
    // error nothing is left to estimate from, and the change is exactly 0.
    slowing.workloads[0].process_times.pop_back();
    EXPECT_EQ(drift_of_processes(slowing).change, 0);

    d = drift_of_processes(run(false));
    EXPECT_FALSE(d.drifted);
}

// Signal 0 is not delivered and only asks whether the process exists. A child that has ended but
// was not waited for still exists, so this also requires that the runner has reaped its worker.
bool gone(pid_t pid)
{
    return kill(pid, 0) == -1 && errno == ESRCH;
}

// Workers that are shell scripts: sh -c SCRIPT.
std::string run_script(const std::string& script, double patience, std::string& output)
{
    // The list includes the program's own name as its first entry, as exec expects. An empty
    // return means that the worker ended well.
    return run_worker("/bin/sh", {"sh", "-c", script}, std::chrono::duration<double>(patience), {}, output);
}

TEST(WorkerProcess, TheOutputOfAWorkerThatEndsWell)
{
    std::string output;
    EXPECT_EQ(run_script("echo synthbench-worker 1; echo end", 10, output), "");
    EXPECT_EQ(output, "synthbench-worker 1\nend\n");
    // Output that comes slowly, and without a last line break, is all kept.
    EXPECT_EQ(run_script("printf a; sleep 0.3; printf b", 10, output), "");
    EXPECT_EQ(output, "ab");
}

TEST(WorkerProcess, AWorkerThatFailsOrHangsIsNamedAndLeavesNoProcess)
{
    // Carries the pid of this test process, so that test programs running at once do not share the
    // file.
    const std::string pid_file = testing::TempDir() + "worker_pid_" + std::to_string(getpid());
    // The shell writes its own pid, and exec keeps that pid for the sleep, so the process looked
    // for afterwards is the one that hung. Closing the output with >&- shows that the end of the
    // output is not taken for the end of the worker. Status 127 is the shell's own for a program
    // it cannot find.
    const struct {
        const char* name;
        std::string script;
        double patience;
        const char* says;
    } cases[] = {
        {"exits 3", "echo synthbench-worker 1; exit 3", 10, "ended with status 3"},
        {"killed", "echo $$ >" + pid_file + "; kill -9 $$", 10, "was killed by signal 9 (Killed)"},
        {"segfault", "echo $$ >" + pid_file + "; kill -SEGV $$", 10, "was killed by signal 11 (Segmentation fault)"},
        {"hangs", "echo $$ >" + pid_file + "; echo synthbench-worker 1; exec sleep 60", 0.5,
         "reported nothing for 0.5 s, far longer than its repetitions take, and was stopped"},
        {"closes its output and hangs", "echo $$ >" + pid_file + "; exec sleep 60 >&-", 0.5,
         "reported nothing for 0.5 s, far longer than its repetitions take, and was stopped"},
        {"no program", "exec /nonexistent/ratings", 10, "ended with status 127"},
    };
    for (const auto& c : cases) {
        // Two of the scripts write no pid. Without this, the pid of the case before would be
        // checked again in their place.
        std::remove(pid_file.c_str());
        std::string output;
        const auto began = std::chrono::steady_clock::now();
        EXPECT_EQ(run_script(c.script, c.patience, output), c.says) << c.name;
        // Half of the 60 seconds that the hanging workers sleep, so a runner that waited for them
        // to finish would fail here.
        EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(30)) << c.name;
        FILE* f = std::fopen(pid_file.c_str(), "r");
        int pid = 0;
        // No file means that the script recorded no pid, and then there is no process to look for.
        if (f != nullptr) {
            EXPECT_EQ(std::fscanf(f, "%d", &pid), 1);
            std::fclose(f);
            EXPECT_TRUE(gone(pid)) << c.name << ": " << pid;
        }
    }
    std::remove(pid_file.c_str());
}

// A worker that stops the runner, as Ctrl-Z stops the whole job, for far
// longer than the patience, and continues it: the runner's stop is not the
// worker's silence.
TEST(WorkerProcess, TheTimeTheRunnerWasStoppedIsNotCounted)
{
    std::string output;
    // The parent of the shell is this test process, which stands still for 2.5 s with a patience
    // of 1.5 s. If that time counted as silence, the worker would be stopped although it reports
    // as soon as the runner continues.
    EXPECT_EQ(run_script("kill -STOP $PPID; sleep 2.5; kill -CONT $PPID; echo synthbench-worker 1; echo end", 1.5,
                         output),
              "");
    EXPECT_EQ(output, "synthbench-worker 1\nend\n");
}

TEST(WorkerProcess, AWorkerThatFloodsItsOutputIsStoppedAtItsReportsBound)
{
    const std::size_t bound = worker_report_bound(5, 3);
    // For these arguments 5 * 4 + 2 = 22 lines, each taken at its longest.
    EXPECT_EQ(bound, (5 * 4 + 2) * longest_worker_line);
    // Many short lines, and one line without end.
    for (const char* script : {"yes", "tr '\\0' x </dev/zero"}) {
        std::string output;
        // Both scripts write without a pause, so the patience of 30 s does not run out and the
        // bound is what ends them.
        EXPECT_EQ(run_worker("/bin/sh", {"sh", "-c", script}, std::chrono::duration<double>(30), {}, output, bound),
                  "wrote too much: more than " + std::to_string(bound) +
                      " bytes, more than its report can hold, and was stopped")
            << script;
        // What was read past the bound must not be kept either.
        EXPECT_LE(output.size(), bound) << script;
    }
}

TEST(WorkerProcess, PatienceIsTenTimesTheWorkAndAFewSeconds)
{
    // The first count times one more than the second, times the seconds: 5 * 6 * 0.02 = 0.6 s of
    // work. Ten times that and 5 s more make 11 s.
    EXPECT_DOUBLE_EQ(worker_patience(5, 5, 0.02, 0).count(), 10 * 5 * 6 * 0.02 + 5);
    // The last argument is added to the work before the factor of ten: (3 + 0.5) * 10 + 5 = 40 s.
    EXPECT_DOUBLE_EQ(worker_patience(1, 2, 1, 0.5).count(), 10 * (3 + 0.5) + 5);
}

}  // namespace
