#include "copies.h"
#include "copy_loop.h"
#include "machine.h"
#include "options.h"
#include "copy_processes.h"
#include "throughput.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <sched.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace std::chrono;

TEST(ParseCopies, AcceptsOneToTheAllowedCpusAndAll)
{
    const struct {
        const char* value;
        int copies;
    } accepted[] = {{"1", 1}, {"4", 4}, {"8", 8}, {"all", 8}, {"08", 8}};
    for (const auto& c : accepted) {
        const copies_request request = parse_copies(c.value, 8);
        EXPECT_EQ(request.copies, c.copies) << c.value;
        EXPECT_EQ(request.error, "") << c.value;
    }
}

TEST(ParseCopies, RefusesWhatIsNotACountOfCopiesThatFitTheCpus)
{
    const struct {
        const char* value;
        const char* says;
    } refused[] = {
        {"0", "at least one copy"},
        {"-3", "whole number"},
        {"+2", "whole number"},
        {"x", "whole number"},
        {"3x", "whole number"},
        {"2.5", "whole number"},
        {"", "whole number"},
        {"ALL", "whole number"},
        {"9", "may run on 8 CPUs only, and copies do not share a CPU; give at most 8"},
        {"99999999999999999999", "whole number"},
    };
    for (const auto& c : refused) {
        const copies_request request = parse_copies(c.value, 8);
        EXPECT_EQ(request.copies, 0) << c.value;
        EXPECT_NE(request.error.find(std::string("--copies=") + c.value + ":"), std::string::npos) << request.error;
        EXPECT_NE(request.error.find(c.says), std::string::npos) << request.error;
    }
}

TEST(ParseCopies, TheLastCountGivenIsTheRunsAndABareOptionIsRefusedInTheRunnersWords)
{
    const struct {
        std::vector<const char*> arguments;
        int copies;
        const char* refusal;
    } cases[] = {
        {{"--copies=2", "--copies=1"}, 1, ""},
        {{"--copies", "3", "--copies=all"}, 8, ""},
        {{"--copies=all", "--copies", "2"}, 2, ""},
        {{"--copies"}, 0, "--copies needs a number of copies from 1 to 8, or all"},
        {{"--copies=2", "--copies"}, 0, "--copies needs a number of copies from 1 to 8, or all"},
    };
    for (const auto& c : cases) {
        std::vector<const char*> argv = {"ratings"};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        const parsed_options parsed = parse_options(static_cast<int>(argv.size()), argv.data(), 8);
        EXPECT_EQ(parsed.refusal, c.refusal) << c.arguments.back();
        if (*c.refusal == '\0') {
            EXPECT_EQ(parsed.values.copies, c.copies) << c.arguments.back();
        }
    }
}

TEST(CpuList, JoinsRunsOfCpus)
{
    EXPECT_EQ(cpu_list({0}), "0");
    EXPECT_EQ(cpu_list({0, 1, 2, 3}), "0-3");
    EXPECT_EQ(cpu_list({0, 1, 2, 3, 8, 10, 11}), "0-3,8,10-11");
    EXPECT_EQ(cpu_list({1, 3, 5}), "1,3,5");
}

// n windows of the same time per unit, in milliseconds.
copy_windows steady(double unit_ms, std::size_t n = 10, long long units = 4)
{
    copy_windows w;
    w.seconds.assign(n, unit_ms * 1e-3 * static_cast<double>(units));
    w.units.assign(n, units);
    return w;
}

// The same windows alone on each of n CPUs.
std::vector<copy_windows> alike(const copy_windows& w, std::size_t n)
{
    return std::vector<copy_windows>(n, w);
}

TEST(Throughput, SumsTheCopiesRatesAndComparesThemWithTheSingleCopy)
{
    // A unit is worth 1000 of the rate's unit: 1 ms per unit is 1e6 per second.
    const throughput t = rate_throughput({steady(1), steady(2), steady(1.25)}, alike(steady(1), 3), 1000);
    ASSERT_EQ(t.error, "");
    EXPECT_EQ(t.copies, 3);
    EXPECT_DOUBLE_EQ(t.single, 1e6);
    ASSERT_EQ(t.copy_rates.size(), 3u);
    EXPECT_DOUBLE_EQ(t.copy_rates[0], 1e6);
    EXPECT_DOUBLE_EQ(t.copy_rates[1], 5e5);
    EXPECT_DOUBLE_EQ(t.copy_rates[2], 8e5);
    EXPECT_EQ(t.slowest_copy, 1);
    EXPECT_EQ(t.fastest_copy, 0);
    EXPECT_DOUBLE_EQ(t.aggregate, 2.3e6);
    EXPECT_DOUBLE_EQ(t.efficiency, 2.3e6 / 3e6);
    // Steady figures have no spread.
    EXPECT_DOUBLE_EQ(t.aggregate_low, t.aggregate);
    EXPECT_DOUBLE_EQ(t.aggregate_high, t.aggregate);
    EXPECT_DOUBLE_EQ(t.efficiency_low, t.efficiency);
    EXPECT_DOUBLE_EQ(t.efficiency_high, t.efficiency);
    // The time of one unit while all work: three copies at 2.3e6 per second.
    EXPECT_DOUBLE_EQ(t.together.time, 3 * 1000 / 2.3e6);
}

TEST(Throughput, AddsTheRatesOfOneWindowNotTheBestWindowsOfEachCopy)
{
    // The copies take turns being slow: in every window one unit takes 1 ms
    // and the other 2 ms, so the machine never does better than 1.5 units
    // per ms, though each copy alone had windows at 1 unit per ms.
    copy_windows a = steady(1, 20), b = steady(2, 20);
    for (std::size_t k = 1; k < 20; k += 2)
        std::swap(a.seconds[k], b.seconds[k]);
    const throughput t = rate_throughput({a, b}, alike(steady(1, 20), 2), 1);
    ASSERT_EQ(t.error, "");
    EXPECT_DOUBLE_EQ(t.aggregate, 1500);
    EXPECT_DOUBLE_EQ(t.copy_rates[0], 1000);
    EXPECT_DOUBLE_EQ(t.copy_rates[1], 1000);
    EXPECT_DOUBLE_EQ(t.efficiency, 0.75);
}

TEST(Throughput, MergesAWindowInWhichACopyFinishedNoUnitWithTheNext)
{
    // Units longer than a window: copy b finished none in windows 3 and 4,
    // the single copy none in window 9, the last; copy a was slow in window 3.
    copy_windows a = steady(1), b = steady(1), alone = steady(1);
    b.units[3] = b.units[4] = 0;
    b.seconds[3] = b.seconds[4] = 0;
    b.seconds[5] *= 3;
    b.units[5] *= 3;
    a.seconds[3] *= 50;
    alone.units[9] = 0;
    alone.seconds[9] = 0;
    const throughput t = rate_throughput({a, b}, alike(alone, 2), 1000);
    ASSERT_EQ(t.error, "");
    EXPECT_EQ(t.samples, 8u);
    EXPECT_DOUBLE_EQ(t.aggregate, 2e6);
    EXPECT_DOUBLE_EQ(t.single, 1e6);
    EXPECT_DOUBLE_EQ(t.efficiency, 1);
    // Windows 3 to 5 are one sample, the one slow sample: copy a did its 12
    // units in 208 ms there.
    EXPECT_DOUBLE_EQ(t.together.disturbed, 1.0 / 8);

    copy_windows idle = steady(1);
    idle.units.assign(idle.units.size(), 0);
    idle.seconds.assign(idle.seconds.size(), 0);
    EXPECT_NE(rate_throughput({a, idle}, alike(alone, 2), 1000).error, "");
    EXPECT_NE(rate_throughput({a, b}, alike(idle, 2), 1000).error, "");
}

TEST(Throughput, TrailingWindowsInWhichACopyFinishedNoUnitJoinTheLastSample)
{
    // Copy b finished nothing in windows 8 and 9; copy a was slow there, and
    // those units belong to the measurement: the last sample is slow. And b
    // lost a fifth of its work, half of the machine's at its rate: a tenth.
    copy_windows a = steady(1), b = steady(1);
    for (std::size_t k : {8u, 9u}) {
        b.units[k] = 0;
        b.seconds[k] = 0;
        a.seconds[k] *= 50;
    }
    const throughput t = rate_throughput({a, b}, alike(steady(1), 2), 1000);
    ASSERT_EQ(t.error, "");
    EXPECT_EQ(t.samples, 8u);
    EXPECT_DOUBLE_EQ(t.together.disturbed, 1.0 / 8);
    EXPECT_DOUBLE_EQ(t.stalled[1], 0.2);
    EXPECT_DOUBLE_EQ(t.aggregate, 1.8e6);
}

TEST(Throughput, ACopyIsChargedForTheWorkItDidNotDoAndNotForLongUnits)
{
    // Copy 1 of two at the same pace, its windows' units changed.
    const struct {
        const char* name;
        std::vector<long long> units;
        double stalled;
    } cases[] = {
        {"stopped for three windows", {4, 4, 4, 0, 0, 0, 4, 4, 4, 4}, 0.3},
        {"stopped until the end", {4, 4, 4, 4, 4, 4, 2, 0, 0, 0}, 0.35},
        {"caught up after two empty windows", {4, 4, 4, 0, 0, 12, 4, 4, 4, 4}, 0},
        {"a unit every third window", {1, 0, 0, 1, 0, 0, 1, 0, 0, 1}, 0},
        {"two units every other window", {2, 0, 2, 0, 2, 0, 2, 0, 2, 0}, 0},
        {"steady", {4, 4, 4, 4, 4, 4, 4, 4, 4, 4}, 0},
    };
    for (const auto& c : cases) {
        copy_windows slow = steady(1);
        const double pace = c.units[0] == 1 ? 3 : 1;  // ms per unit
        for (std::size_t k = 0; k < c.units.size(); ++k) {
            slow.units[k] = c.units[k];
            slow.seconds[k] = static_cast<double>(c.units[k]) * pace * 1e-3;
        }
        copy_windows other = c.units[0] == 1 ? slow : steady(1);
        const throughput t = rate_throughput({other, slow}, alike(other, 2), 1000);
        ASSERT_EQ(t.error, "") << c.name;
        ASSERT_EQ(t.stalled.size(), 2u) << c.name;
        EXPECT_NEAR(t.stalled[1], c.stalled, 1e-12) << c.name;
        // The copy's share of the machine's rate, times the share it lost.
        const double rates = t.copy_rates[0] + t.copy_rates[1];
        const double unstalled = t.aggregate / (1 - t.copy_rates[1] * c.stalled / rates);
        EXPECT_NEAR(unstalled, rates, 1e-6 * rates) << c.name;
        EXPECT_NEAR(t.efficiency, t.aggregate / (2 * t.single), 1e-12) << c.name;
        // The time of a unit while all work is charged as the aggregate is.
        EXPECT_NEAR(t.together.time, 2 * 1000 / t.aggregate, 1e-12 * t.together.time) << c.name;
    }
}

TEST(Throughput, TheIntervalsFollowTheSpreadOfTheWindows)
{
    // 60 windows from 1 ms to 1.59 ms per unit: the rating and both ends of
    // its interval are ranks of the sorted windows.
    copy_windows a = steady(1, 60, 1);
    for (std::size_t k = 0; k < 60; ++k)
        a.seconds[k] = (1 + 0.01 * static_cast<double>((k * 7) % 60)) * 1e-3;
    const throughput t = rate_throughput({a, a}, alike(a, 2), 1);
    ASSERT_EQ(t.error, "");
    EXPECT_LT(t.aggregate_low, t.aggregate);
    EXPECT_GT(t.aggregate_high, t.aggregate);
    EXPECT_LT(t.efficiency_low, 1);
    EXPECT_GT(t.efficiency_high, 1);
    EXPECT_DOUBLE_EQ(t.efficiency, 1);
    EXPECT_DOUBLE_EQ(t.aggregate, 2 * t.single);
}

TEST(Throughput, ComparesEachCopyWithItsOwnCpuAlone)
{
    // Copies 0 and 1 on CPUs whose lone rates are 1e6 and 5e5 per second;
    // CPU 0 also runs slower than the rest, and a baseline of CPU 0 alone (or
    // of CPU 1 alone) would misjudge how much the copies slowed each other.
    const struct {
        const char* name;
        std::vector<double> together_ms, alone_ms;
        double single, efficiency;
        int slowest_cpu;
    } cases[] = {
        {"unequal CPUs, no loss", {1, 2}, {1, 2}, 7.5e5, 1, 1},
        {"unequal CPUs, copies at half", {2, 4}, {1, 2}, 7.5e5, 0.5, 1},
        {"a busy first CPU", {1.25, 1, 1, 1}, {2, 1, 1, 1}, 8.75e5, 3.8e6 / 3.5e6, 0},
        {"a busy first CPU, copies slowed", {2.5, 1.25, 1.25, 1.25}, {2, 1, 1, 1}, 8.75e5, 0.8, 0},
        {"equal CPUs", {1, 1, 1}, {1, 1, 1}, 1e6, 1, -1},
        {"a first CPU slower within the margin", {1.04, 1, 1, 1}, {1.04, 1, 1, 1}, (1 / 1.04 + 3) * 2.5e5, 1, -1},
    };
    for (const auto& c : cases) {
        std::vector<copy_windows> together, alone;
        // Windows enough for a full interval.
        for (double ms : c.together_ms)
            together.push_back(steady(ms, 80));
        for (double ms : c.alone_ms)
            alone.push_back(steady(ms, 80));
        const throughput t = rate_throughput(together, alone, 1000);
        EXPECT_DOUBLE_EQ(t.single, c.single) << c.name;
        ASSERT_EQ(t.cpu_single.size(), c.alone_ms.size()) << c.name;
        for (std::size_t k = 0; k < c.alone_ms.size(); ++k)
            EXPECT_DOUBLE_EQ(t.cpu_single[k], 1e6 / c.alone_ms[k]) << c.name << ", CPU " << k;
        EXPECT_EQ(t.slowest_cpu, c.slowest_cpu) << c.name;
        if (c.efficiency > 1) {
            EXPECT_TRUE(t.fault) << c.name;
            EXPECT_NE(t.error.find("measurement fault: efficiency 1.086, interval 1.086 to 1.086, above 1"),
                      std::string::npos)
                << c.name << ": " << t.error;
            continue;
        }
        EXPECT_EQ(t.error, "") << c.name;
        EXPECT_FALSE(t.fault) << c.name;
        EXPECT_DOUBLE_EQ(t.efficiency, c.efficiency) << c.name;
    }
}

TEST(Throughput, AnEfficiencyAboveOneIsAFaultOnlyWhenItsWholeIntervalIs)
{
    // Copies as fast as their CPUs alone, with windows up to 79 % slower:
    // the interval holds 1. The copies alone on a slowed CPU: it lies above.
    copy_windows a = steady(1, 80, 1);
    for (std::size_t k = 0; k < 80; ++k)
        a.seconds[k] = (1 + 0.01 * static_cast<double>((k * 7) % 80)) * 1e-3;
    copy_windows slowed = a;
    for (double& seconds : slowed.seconds)
        seconds *= 1.5;
    const throughput fair = rate_throughput({a, a}, alike(a, 2), 1);
    EXPECT_EQ(fair.error, "");
    EXPECT_FALSE(fair.fault);
    const throughput biased = rate_throughput({a, a}, alike(slowed, 2), 1);
    EXPECT_TRUE(biased.fault);
    EXPECT_GT(biased.efficiency_low, 1);
    EXPECT_EQ(biased.error.rfind("measurement fault: ", 0), 0u) << biased.error;
    // Said, and no result, but no wrong result either: the status stays 0.
    suite_results results;
    results.plan.cpus = {0, 1};
    workload_result r;
    r.copies = biased;
    r.error = biased.error;
    results.workloads = {r};
    EXPECT_EQ(unrated_workloads(results), 1);
    EXPECT_EQ(exit_status(results), 0);
    results.workloads[0].copies.fault = false;
    EXPECT_EQ(exit_status(results), 1);
    // Ten windows are too few for a full interval: shown, not a fault.
    copy_windows few = steady(1), few_slowed = steady(1.5);
    const throughput short_run = rate_throughput({few, few}, alike(few_slowed, 2), 1);
    EXPECT_EQ(short_run.error, "");
    EXPECT_DOUBLE_EQ(short_run.efficiency, 1.5);
}

TEST(Throughput, ACpuNotMeasuredAloneLeavesTheBaselineToTheOthers)
{
    // Fewer rounds than copies: CPU 2 never ran alone.
    copy_windows none;
    none.seconds.assign(10, 0.0);
    none.units.assign(10, 0);
    const throughput t = rate_throughput({steady(1), steady(2), steady(2)}, {steady(1), steady(2), none}, 1000);
    ASSERT_EQ(t.error, "");
    EXPECT_DOUBLE_EQ(t.single, 7.5e5);
    EXPECT_DOUBLE_EQ(t.cpu_single[2], 0);
    EXPECT_DOUBLE_EQ(t.efficiency, 2e6 / (3 * 7.5e5));
    EXPECT_EQ(t.slowest_cpu, 1);
    // With a single CPU measured alone, none is slower than the others.
    const throughput lone = rate_throughput({steady(1), steady(2), steady(2)}, {none, steady(2), none}, 1000);
    ASSERT_EQ(lone.error, "");
    EXPECT_EQ(lone.slowest_cpu, -1);
}

// A unit of work that lasts at least the given time, on a busy machine longer.
template <int milliseconds_long>
void spin_for()
{
    const copy_clock::time_point end = copy_clock::now() + milliseconds(milliseconds_long);
    while (copy_clock::now() < end) {
    }
}
std::string right() { return {}; }
void unprepared() {}

TEST(CopyWindows, CountOnlyUnitsThatEndInsideTheInterval)
{
    // Two windows of 10 ms: the second unit of 15 ms or more begins inside
    // the interval and ends after it, however busy the machine.
    const workload_hooks hooks = {right, unprepared, spin_for<15>, right, nullptr};
    const copy_windows w = measure_windows(hooks, copy_clock::now(), milliseconds(10), 2);
    ASSERT_EQ(w.units.size(), 2u);
    EXPECT_LE(w.units[0] + w.units[1], 1) << w.units[0] << " " << w.units[1];
    EXPECT_LE(w.seconds[0] + w.seconds[1], 0.02);
}

TEST(CopyWindows, TravelBitForBitAndRefuseOtherText)
{
    copy_windows sent;
    sent.seconds = {0.1, 1.0 / 3, 0, 5e-300};
    sent.units = {7, 3, 0, 123456789012LL};
    sent.problem = "residual line  2.2 1e-14 instead of  2.3 1e-14; Int_Glob is 4";
    copy_windows received;
    ASSERT_TRUE(decode_windows(encode_windows(sent), received));
    EXPECT_EQ(received.seconds, sent.seconds);
    EXPECT_EQ(received.units, sent.units);
    EXPECT_EQ(received.problem, sent.problem);

    sent.problem.clear();
    ASSERT_TRUE(decode_windows(encode_windows(sent), received));
    EXPECT_EQ(received.problem, "");

    for (const char* text : {"", "windows 2\n0x1p+0 1\n", "windows x\ncheck ", "windows 1\nzero 1\ncheck ",
                             "windows 1\n0x1p+0 1\nnothing"})
        EXPECT_FALSE(decode_windows(text, received)) << text;
}

TEST(CopyWindows, NameEveryCopyWithAWrongResult)
{
    std::vector<copy_windows> copies(4, steady(1));
    EXPECT_EQ(invalid_copies(copies, {0, 2, 4, 6}), "");
    copies[1].problem = "Int_Glob is 4 instead of 5";
    copies[3].problem = "mix_array[1] is 2.5 instead of 3";
    EXPECT_EQ(invalid_copies(copies, {0, 2, 4, 6}),
              "copy 1 (CPU 2): Int_Glob is 4 instead of 5; copy 3 (CPU 6): mix_array[1] is 2.5 instead of 3");
}

// The CPUs for a test of n copies, or none when the machine has fewer.
std::vector<int> cpus_for(std::size_t n)
{
    std::vector<int> cpus = allowed_cpus();
    if (cpus.size() < n)
        return {};
    cpus.resize(n);
    return cpus;
}

bool no_child_left()
{
    int status = 0;
    return waitpid(-1, &status, WNOHANG) == -1 && errno == ECHILD;
}

std::int64_t now_ns()
{
    return duration_cast<nanoseconds>(copy_clock::now().time_since_epoch()).count();
}

TEST(RunCopies, PinsEachCopyToItsOwnCpu)
{
    const std::vector<int> cpus = cpus_for(2);
    if (cpus.empty())
        GTEST_SKIP() << "one CPU";
    copy_tasks tasks;
    tasks.get_ready = [](int) {};
    tasks.work = [](int copy, copy_clock::time_point) {
        return std::to_string(copy) + " on " + std::to_string(sched_getcpu());
    };
    const copies_outcome outcome = run_copies(cpus, tasks, milliseconds(1));
    ASSERT_EQ(outcome.failure, "");
    ASSERT_EQ(outcome.results.size(), 2u);
    for (std::size_t k = 0; k < 2; ++k)
        EXPECT_EQ(outcome.results[k], std::to_string(k) + " on " + std::to_string(cpus[k]));
    EXPECT_TRUE(no_child_left());
}

// Set in a child when it has got ready.
std::int64_t ready_at = 0;

TEST(RunCopies, NoCopyStartsBeforeTheLastIsReady)
{
    const std::vector<int> cpus = cpus_for(2);
    if (cpus.empty())
        GTEST_SKIP() << "one CPU";
    copy_tasks tasks;
    // The last copy is slow to start.
    tasks.get_ready = [](int copy) {
        if (copy == 1)
            std::this_thread::sleep_for(milliseconds(300));
        ready_at = now_ns();
    };
    tasks.work = [](int, copy_clock::time_point start) {
        return std::to_string(ready_at) + " " + std::to_string(now_ns()) + " " +
               std::to_string(duration_cast<nanoseconds>(start.time_since_epoch()).count());
    };
    const copies_outcome outcome = run_copies(cpus, tasks, milliseconds(20));
    ASSERT_EQ(outcome.failure, "");
    std::int64_t last_ready = 0;
    std::vector<std::int64_t> woke, starts;
    for (const std::string& r : outcome.results) {
        long long ready = 0, awake = 0, start = 0;
        ASSERT_EQ(std::sscanf(r.c_str(), "%lld %lld %lld", &ready, &awake, &start), 3) << r;
        last_ready = std::max<std::int64_t>(last_ready, ready);
        woke.push_back(awake);
        starts.push_back(start);
    }
    for (std::size_t k = 0; k < starts.size(); ++k) {
        EXPECT_EQ(starts[k], starts[0]) << "copy " << k << " was given another start";
        EXPECT_GT(woke[k], last_ready) << "copy " << k << " began before copy 1 was ready";
        EXPECT_GE(starts[k], last_ready + 20'000'000) << "the interval opened before the warm-up";
    }
}

TEST(RunCopies, ACopyThatFailsEndsTheRunAndNoCopyIsLeft)
{
    const std::vector<int> cpus = cpus_for(2);
    if (cpus.empty())
        GTEST_SKIP() << "one CPU";
    const struct {
        void (*fail)();
        std::string says;
    } cases[] = {
        {[] { std::raise(SIGKILL); }, "was killed by signal 9 (Killed)"},
        {[] { std::abort(); }, "was killed by signal 6 (Aborted)"},
        {[] { std::_Exit(7); }, "ended with status 7"},
        {[] { throw std::runtime_error("the records could not be allocated"); }, "the records could not be allocated"},
    };
    for (const auto& c : cases) {
        static void (*fail)();
        fail = c.fail;
        copy_tasks tasks;
        tasks.get_ready = [](int) {};
        // The other copies would never end by themselves.
        tasks.work = [](int copy, copy_clock::time_point) -> std::string {
            if (copy == 1)
                fail();
            for (;;)
                pause();
        };
        const copies_outcome outcome = run_copies(cpus, tasks, milliseconds(1));
        EXPECT_EQ(outcome.failure, "copy 1 (CPU " + std::to_string(cpus[1]) + ") " + c.says);
        EXPECT_TRUE(outcome.results.empty());
        EXPECT_TRUE(no_child_left()) << c.says;
    }
}

TEST(RunCopies, ACopyThatFailsBeforeItIsReadyEndsTheRun)
{
    const std::vector<int> cpus = cpus_for(2);
    if (cpus.empty())
        GTEST_SKIP() << "fewer than 2 CPUs";
    copy_tasks tasks;
    tasks.get_ready = [](int copy) {
        if (copy == 0)
            std::raise(SIGKILL);
    };
    tasks.work = [](int, copy_clock::time_point) -> std::string { return "worked"; };
    const copies_outcome outcome = run_copies(cpus, tasks, milliseconds(1));
    EXPECT_EQ(outcome.failure, "copy 0 (CPU " + std::to_string(cpus[0]) + ") was killed by signal 9 (Killed)");
    EXPECT_TRUE(no_child_left());
}

TEST(RunCopies, ACopyThatKeepsSilentIsNamedAndTheRunEnds)
{
    const std::vector<int> cpus = cpus_for(2);
    if (cpus.empty())
        GTEST_SKIP() << "fewer than 2 CPUs";
    // Copy 1 silent before it is ready, then after the start.
    for (const bool after_start : {false, true}) {
        static bool silent_after_start;
        silent_after_start = after_start;
        copy_tasks tasks;
        tasks.get_ready = [](int copy) {
            while (copy == 1 && !silent_after_start)
                pause();
        };
        tasks.work = [](int copy, copy_clock::time_point) -> std::string {
            while (copy == 1)
                pause();
            return "worked";
        };
        tasks.patience = milliseconds(200);
        const copies_outcome outcome = run_copies(cpus, tasks, milliseconds(1));
        EXPECT_EQ(outcome.failure, "copy 1 (CPU " + std::to_string(cpus[1]) +
                                       ") reported nothing for 0.2 s, far longer than its windows take, and was stopped")
            << after_start;
        EXPECT_TRUE(outcome.results.empty());
        EXPECT_TRUE(no_child_left()) << after_start;
    }
}

// Copy 0 stops the runner, as Ctrl-Z stops the whole job, for longer than
// the patience before it is ready, and continues it.
TEST(RunCopies, TheTimeTheRunnerWasStoppedIsNotCounted)
{
    const std::vector<int> cpus = cpus_for(2);
    if (cpus.empty())
        GTEST_SKIP() << "fewer than 2 CPUs";
    copy_tasks tasks;
    tasks.get_ready = [](int copy) {
        if (copy != 0)
            return;
        kill(getppid(), SIGSTOP);
        std::this_thread::sleep_for(milliseconds(2000));
        kill(getppid(), SIGCONT);
    };
    tasks.work = [](int, copy_clock::time_point) -> std::string { return "worked"; };
    tasks.patience = milliseconds(1000);
    const copies_outcome outcome = run_copies(cpus, tasks, milliseconds(1));
    EXPECT_EQ(outcome.failure, "");
    EXPECT_EQ(outcome.results, std::vector<std::string>(2, "worked"));
    EXPECT_TRUE(no_child_left());
}

// A stand-in workload: about 50 microseconds a unit, and a wrong result
// in the copy that runs on wrong_cpu.
int wrong_cpu = -1;
std::string no_set_up() { return {}; }
void nothing() {}
void spin()
{
    const copy_clock::time_point end = copy_clock::now() + microseconds(50);
    while (copy_clock::now() < end) {
    }
}
std::string check_cpu()
{
    return sched_getcpu() == wrong_cpu ? "Int_Glob is 4 instead of 5" : "";
}
counter_values flints(double seconds)
{
    return {{"KFlints_per_sec", 10000 / seconds}};
}
const workload sound_work = {"sound", {no_set_up, nothing, spin, no_set_up, flints}, "KFlints_per_sec",
                             "KFlints/sec", 1, time_unit::microseconds};
const workload wrong_work = {"wrong", {no_set_up, nothing, spin, check_cpu, flints}, "KFlints_per_sec",
                             "KFlints/sec", 1, time_unit::microseconds};

// A copy that finishes no unit of work in any of its windows leaves its
// workload without a rating. A copy waits for its CPU while other processes
// run there (the other copies tests use the same first CPUs), some
// milliseconds on a loaded machine: each window is far longer than such a
// wait.
copies_plan quick_plan(const std::vector<int>& cpus)
{
    return plan_copies(cpus, static_cast<int>(cpus.size()), 4, 0.05);
}

TEST(CopiesMode, OneWrongCopyMakesItsWorkloadInvalidAndNamesIt)
{
    const std::vector<int> cpus = cpus_for(2);
    if (cpus.empty())
        GTEST_SKIP() << "one CPU";
    wrong_cpu = cpus[1];
    suite_results results;
    ASSERT_EQ(measure_copies({&sound_work, &wrong_work}, quick_plan(cpus), results), "");
    ASSERT_EQ(results.workloads.size(), 2u);
    EXPECT_EQ(results.workloads[0].error, "");
    EXPECT_GT(results.workloads[0].copies.aggregate, 0);
    EXPECT_EQ(results.workloads[0].copies.copies, 2);
    // The copy alone takes CPU 1 in its turn too.
    const std::string wrong = "(CPU " + std::to_string(cpus[1]) + "): Int_Glob is 4 instead of 5";
    EXPECT_EQ(results.workloads[1].error, "invalid: the copy alone " + wrong + "; copy 1 " + wrong);
    EXPECT_EQ(exit_status(results), 1);

    wrong_cpu = -1;
    ASSERT_EQ(measure_copies({&sound_work, &wrong_work}, quick_plan(cpus), results), "");
    EXPECT_EQ(results.workloads[1].error, "");
    EXPECT_EQ(exit_status(results), 0);
}

TEST(CopiesMode, TheSingleCopyIsCheckedToo)
{
    const std::vector<int> cpus = cpus_for(2);
    if (cpus.empty())
        GTEST_SKIP() << "fewer than 2 CPUs";
    // The single copy runs on the first CPU.
    wrong_cpu = cpus[0];
    suite_results results;
    ASSERT_EQ(measure_copies({&wrong_work}, quick_plan(cpus), results), "");
    wrong_cpu = -1;
    EXPECT_EQ(results.workloads[0].error.find("invalid: the copy alone (CPU " + std::to_string(cpus[0]) +
                                              "): Int_Glob is 4 instead of 5; copy 0 (CPU " +
                                              std::to_string(cpus[0]) + "): Int_Glob"),
              0u)
        << results.workloads[0].error;
}

// The set-ups of every copy of a run so far, in memory the forked copies
// share with this process: 3 in each round of two copies (the copy alone,
// then the two).
int* set_ups = nullptr;
std::string count_set_up()
{
    if (set_ups == nullptr) {
        void* shared = mmap(nullptr, sizeof(int), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        set_ups = shared == MAP_FAILED ? nullptr : static_cast<int*>(shared);
    }
    if (set_ups != nullptr)
        __atomic_add_fetch(set_ups, 1, __ATOMIC_SEQ_CST);
    return {};
}
bool share_counter()
{
    count_set_up();
    if (set_ups != nullptr)
        *set_ups = 0;
    return set_ups != nullptr;
}
std::string wrong_in_first_round()
{
    return *set_ups <= 3 ? "Int_Glob is 4 instead of 5" : "";
}
const workload counted_work = {"counted", {count_set_up, nothing, spin, no_set_up, flints}, "KFlints_per_sec",
                               "KFlints/sec", 1, time_unit::microseconds};
const workload first_round_wrong = {"first round wrong", {count_set_up, nothing, spin, wrong_in_first_round, flints},
                                    "KFlints_per_sec", "KFlints/sec", 1, time_unit::microseconds};

TEST(CopiesMode, MeasuresEachWorkloadAloneAndAsCopiesInEveryRound)
{
    const std::vector<int> cpus = cpus_for(2);
    if (cpus.empty())
        GTEST_SKIP() << "one CPU";
    ASSERT_TRUE(share_counter());
    suite_results results;
    ASSERT_EQ(measure_copies({&counted_work}, plan_copies(cpus, 2, 7, 0.01), results), "");
    EXPECT_EQ(*set_ups, 3 * measuring_rounds);
}

TEST(CopiesMode, AWrongResultOfAnyRoundMakesTheWorkloadInvalid)
{
    const std::vector<int> cpus = cpus_for(2);
    if (cpus.empty())
        GTEST_SKIP() << "one CPU";
    ASSERT_TRUE(share_counter());
    suite_results results;
    ASSERT_EQ(measure_copies({&first_round_wrong}, quick_plan(cpus), results), "");
    const std::string c0 = std::to_string(cpus[0]), c1 = std::to_string(cpus[1]);
    EXPECT_EQ(results.workloads[0].error, "invalid: the copy alone (CPU " + c0 + "): Int_Glob is 4 instead of 5; copy 0 (CPU " +
                                              c0 + "): Int_Glob is 4 instead of 5; copy 1 (CPU " + c1 +
                                              "): Int_Glob is 4 instead of 5");
    EXPECT_EQ(exit_status(results), 1);
}

const workload slow_work = {"slow", {no_set_up, nothing, spin_for<100>, no_set_up, flints}, "KFlints_per_sec",
                            "KFlints/sec", 1, time_unit::microseconds};

TEST(CopiesMode, AWorkloadWhoseCopiesFinishedNoUnitIsUnratedAndFailsTheRun)
{
    const std::vector<int> cpus = cpus_for(2);
    if (cpus.empty())
        GTEST_SKIP() << "one CPU";
    // A unit of 100 ms or more cannot end inside two windows of 5 ms.
    suite_results results;
    ASSERT_EQ(measure_copies({&slow_work}, plan_copies(cpus, 2, 2, 0.005), results), "");
    EXPECT_NE(results.workloads[0].error.find("finished no unit"), std::string::npos) << results.workloads[0].error;
    EXPECT_EQ(unrated_workloads(results), 1);
    EXPECT_EQ(exit_status(results), 1);
}

TEST(CopiesMode, TheRoundsShareOutEveryWindow)
{
    const struct {
        int windows, rounds;
        std::vector<int> per_round;
    } cases[] = {
        {7, 5, {1, 1, 2, 1, 2}}, {12, 5, {2, 2, 3, 2, 3}}, {150, 5, {30, 30, 30, 30, 30}}, {3, 3, {1, 1, 1}},
        {1, 1, {1}},
    };
    for (const auto& c : cases) {
        const copies_plan plan = plan_copies({0, 1}, 2, c.windows, 0.02);
        ASSERT_EQ(plan.rounds, c.rounds) << c.windows;
        std::vector<int> per_round;
        for (int round = 0; round < plan.rounds; ++round)
            per_round.push_back(windows_in_round(plan, round));
        EXPECT_EQ(per_round, c.per_round) << c.windows;
    }
}

TEST(CopiesMode, ThePlanSharesTheWindowsOutOverTheFirstCpus)
{
    const copies_plan plan = plan_copies({2, 3, 5, 7}, 3, 150, 0.02);
    EXPECT_EQ(plan.cpus, (std::vector<int>{2, 3, 5}));
    EXPECT_EQ(plan.windows, 150);
    EXPECT_EQ(plan.rounds, measuring_rounds);
    EXPECT_EQ(plan_copies({0, 1}, 2, 3, 0.02).rounds, 3) << "no round without a window";
    // One round per copy at least, so that the copy alone takes every CPU.
    EXPECT_EQ(plan_copies({0, 1, 2, 3, 4, 5, 6, 7}, 8, 150, 0.02).rounds, 8);
    EXPECT_EQ(plan_copies({0, 1, 2, 3, 4, 5, 6, 7}, 8, 6, 0.02).rounds, 6);
}

}  // namespace
