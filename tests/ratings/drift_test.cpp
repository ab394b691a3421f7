#include "drift.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

// Per process, in %: no trend, and a different order for each workload.
const double small_noise[13] = {0.4, -0.3, 0.1, -0.5, 0.2, 0, -0.1, 0.5, -0.2, 0.3, -0.4, 0.1, -0.1};
// Per process, in %: processes slow together by up to 4 %, at random, on a
// machine that does not drift. This order happens to lean by about 1.5 %.
const double shared_noise[13] = {-2, 1, 3, 0, -4, 3, -3, -3, -2, 4, 1, 2, -1};

double noise(std::size_t process, std::size_t workload)
{
    return 1 + small_noise[(process * 5 + workload * 3) % 13] / 100;
}

// The time factor of a steady change of the speed by change over the run.
double drifting(double change, std::size_t process, std::size_t processes)
{
    return std::pow(1 + change, -static_cast<double>(process) / static_cast<double>(processes - 1));
}

using time_factor = std::function<double(std::size_t process, std::size_t workload, std::size_t processes)>;

// Processes started every 23 s, each rating every workload: its own base
// time, times the factor.
std::vector<std::vector<timed_rating>> run_of(std::size_t workloads, std::size_t processes, const time_factor& factor)
{
    const double base_seconds[] = {1e-4, 2.6e-3, 0.02, 5e-4, 7e-4};
    std::vector<std::vector<timed_rating>> run(workloads);
    for (std::size_t w = 0; w < workloads; ++w) {
        for (std::size_t p = 0; p < processes; ++p)
            run[w].push_back({23.0 * static_cast<double>(p), base_seconds[w % 5] * factor(p, w, processes)});
    }
    return run;
}

const double no_change = std::numeric_limits<double>::quiet_NaN();

struct drift_case {
    const char* name;
    std::vector<std::vector<timed_rating>> run;
    double interval_width;  // every workload's
    bool drifted;
    double change, tolerance;  // no_change: not checked
    const char* text;          // of a drifted run
};

TEST(Drift, IsSaidOnlyWhenEveryWorkloadMovesTogetherBeyondItsIntervalAndScatter)
{
    const auto steady = [](std::size_t p, std::size_t w, std::size_t) { return noise(p, w); };
    const auto changing_by = [](double change) {
        return [change](std::size_t p, std::size_t w, std::size_t n) { return drifting(change, p, n) * noise(p, w); };
    };
    const auto shared = [](std::size_t p, std::size_t w, std::size_t) {
        return (1 + shared_noise[p % 13] / 100) * noise(p, w);
    };
    // The same, leaning 3 % besides: about 1.6 times the uncertainty that
    // the processes' scatter gives the change, and beyond the intervals.
    const auto shared_leaning = [](std::size_t p, std::size_t w, std::size_t n) {
        return (1 + shared_noise[p % 13] / 100) * drifting(-0.03, p, n) * noise(p, w);
    };
    const auto one_trending = [](std::size_t p, std::size_t w, std::size_t n) {
        return (w == 0 ? drifting(-0.15, p, n) : 1) * noise(p, w);
    };
    const auto one_still = [](std::size_t p, std::size_t w, std::size_t n) { return w == 4 ? 1 : drifting(-0.1, p, n); };
    const auto apart = [](std::size_t p, std::size_t w, std::size_t n) { return drifting(w < 3 ? -0.1 : 0.1, p, n); };
    // A hog taking a fifth of the CPU from the seventh process on. Of the 78
    // pairs, 36 lie on one side, of slope 0; the median, the mean of the 39th
    // and 40th, is that of the 3rd and 4th smallest slopes across the step,
    // h/11 and h/10 per process, h = log(1.25): over 12 processes the speed
    // falls by 1 - 1.25^(-12 * (1/11 + 1/10) / 2) = 22.55 %.
    const auto step = [](std::size_t p, std::size_t w, std::size_t n) { return (p >= n / 2 ? 1.25 : 1) * noise(p, w); };
    const auto last_slow = [](std::size_t p, std::size_t w, std::size_t n) { return (p == n - 1 ? 1.4 : 1) * noise(p, w); };
    // Four processes of thirteen 5 % slow widen the interval of a steady
    // machine to about 5 %, beyond a 3 % trend, and leave the scatter small.
    const auto slow_four = [](std::size_t p, std::size_t w, std::size_t n) {
        return (p % 3 == 1 ? 1.05 : 1) * drifting(-0.03, p, n) * noise(p, w);
    };

    const drift_case cases[] = {
        {"steady", run_of(5, 13, steady), 0.01, false, 0, 0.005, ""},
        {"steady, noise beyond the intervals", run_of(5, 13, steady), 0.001, false, 0, 0.005, ""},
        {"steady, processes slow together", run_of(5, 13, shared), 0.01, false, no_change, 0, ""},
        {"steady, processes slow together and lean within their scatter", run_of(5, 13, shared_leaning), 0.001,
         false, -0.044, 0.001, ""},
        {"10 % slower", run_of(5, 13, changing_by(-0.1)), 0.01, true, -0.1, 0.005,
         "the machine's speed changed by about 10 % during the run; compare only with runs made beside it"},
        {"6 % faster", run_of(5, 13, changing_by(0.06)), 0.01, true, 0.06, 0.005,
         "the machine's speed changed by about 6 % during the run; compare only with runs made beside it"},
        {"one workload trending", run_of(5, 13, one_trending), 0.01, false, 0, 0.005, ""},
        {"workloads moving apart", run_of(5, 13, apart), 0.01, false, no_change, 0, ""},
        {"one workload unchanged", run_of(5, 13, one_still), 0.01, false, no_change, 0, ""},
        {"trend within the intervals", run_of(5, 13, slow_four), 0.06, false, -0.03, 0.005, ""},
        // The run's own intervals spread over the change; a steady
        // machine's would not have.
        {"trend that widened the intervals", run_of(5, 13, changing_by(-0.03)), 0.04, true, -0.03, 0.005,
         "the machine's speed changed by about 3 % during the run; compare only with runs made beside it"},
        {"a hog from halfway", run_of(5, 13, step), 0.01, true, -0.2255, 0.005,
         "the machine's speed changed by about 23 % during the run; compare only with runs made beside it"},
        {"one slow process", run_of(5, 13, last_slow), 0.01, false, 0, 0.01, ""},
        {"five processes", run_of(5, 5, changing_by(-0.2)), 0.01, true, -0.2, 0.005,
         "the machine's speed changed by about 20 % during the run; compare only with runs made beside it"},
        {"four processes", run_of(5, 4, changing_by(-0.2)), 0.01, false, 0, 0, ""},
        {"one workload, trending", run_of(1, 13, changing_by(-0.1)), 0.01, true, -0.1, 0.005,
         "the machine's speed changed by about 10 % during the run; compare only with runs made beside it"},
        {"one workload, processes slow together", run_of(1, 13, shared), 0.01, false, no_change, 0, ""},
        {"no workloads", {}, 0.01, false, 0, 0, ""},
        {"workloads without processes", {{}, {}}, 0.01, false, 0, 0, ""},
    };
    for (const drift_case& c : cases) {
        const drift_estimate d = estimate_drift(c.run, std::vector<double>(c.run.size(), c.interval_width));
        EXPECT_EQ(d.drifted, c.drifted) << c.name << ": change " << d.change;
        if (!std::isnan(c.change)) {
            EXPECT_NEAR(d.change, c.change, c.tolerance) << c.name;
        }
        if (c.drifted) {
            EXPECT_EQ(drift_text(d), c.text) << c.name;
        }
    }
}

// A process without a usable rating says nothing about the trend; it is left
// out, and a workload left with too few processes is not measured.
TEST(Drift, LeavesOutProcessesWithoutARating)
{
    const auto slowing = [](std::size_t p, std::size_t w, std::size_t n) { return drifting(-0.1, p, n) * noise(p, w); };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* name;
        timed_rating broken;
    } cases[] = {
        {"NaN seconds", {23, nan}},     {"infinite seconds", {23, inf}}, {"zero seconds", {23, 0}},
        {"negative seconds", {23, -1}}, {"NaN start", {nan, 1e-4}},      {"infinite start", {inf, 1e-4}},
    };
    for (const auto& c : cases) {
        for (std::size_t processes : {6, 5}) {
            std::vector<std::vector<timed_rating>> run = run_of(3, processes, slowing);
            for (std::vector<timed_rating>& workload : run)
                workload[1] = c.broken;
            const drift_estimate d = estimate_drift(run, {0.01, 0.01, 0.01});
            const bool measurable = processes - 1 >= least_drift_processes;
            EXPECT_EQ(d.drifted, measurable) << c.name << ", " << processes << " processes";
            EXPECT_NEAR(d.change, measurable ? -0.1 : 0, 0.01) << c.name << ", " << processes << " processes";
        }
    }
}

// Without an interval, the change must be beyond the one a steady machine
// would have given.
TEST(Drift, TakesAMissingIntervalAsASteadyMachines)
{
    const auto slowing = [](std::size_t p, std::size_t w, std::size_t n) { return drifting(-0.1, p, n) * noise(p, w); };
    const std::vector<std::vector<timed_rating>> run = run_of(3, 13, slowing);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* name;
        std::vector<double> widths;
        bool drifted;
    } cases[] = {
        {"all known", {0.01, 0.01, 0.01}, true},
        {"one NaN", {0.01, nan, 0.01}, true},
        {"most NaN", {nan, nan, 0.01}, true},
        {"none given", {}, true},
        {"wider than the change", {0.2, 0.2, 0.2}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(estimate_drift(run, c.widths).drifted, c.drifted) << c.name;
}

// The figure is the magnitude in whole percent, half away from zero, and at
// least 1: a drift is only said when it is beyond the intervals.
TEST(Drift, TextSaysTheChangeInWholePercent)
{
    const struct {
        double change;
        const char* percent;
    } cases[] = {
        {-0.1, "10"}, {0.1, "10"},  {0.004, "1"},   {-0.004, "1"}, {0, "1"},      {0.0149, "1"},
        {0.125, "13"}, {-0.125, "13"}, {0.0249, "2"}, {-0.5, "50"}, {1.5, "150"}, {-0.999, "100"},
    };
    for (const auto& c : cases) {
        drift_estimate d;
        d.drifted = true;
        d.change = c.change;
        EXPECT_EQ(drift_text(d), std::string("the machine's speed changed by about ") + c.percent +
                                     " % during the run; compare only with runs made beside it")
            << c.change;
    }
}

}  // namespace
