#include "copies.h"

#include "copy_loop.h"
#include "copy_processes.h"
#include "throughput.h"

#include <algorithm>
#include <stdexcept>

namespace {

using namespace std::chrono;

// Between the start message and the common interval every copy already
// works: all of them are then running when the interval opens, and the
// processor has had time to settle on its clock under the full load.
constexpr auto warm_up = milliseconds(50);

// A copy that keeps silent this many times as long as its windows take,
// and some seconds more for its set-up and a unit of work, is stuck.
constexpr int patience_factor = 10;
constexpr auto patience_slack = seconds(3);

// Adds the windows of a later round; a copy's first wrong result stays.
void append_windows(copy_windows& all, const copy_windows& round)
{
    all.seconds.insert(all.seconds.end(), round.seconds.begin(), round.seconds.end());
    all.units.insert(all.units.end(), round.units.begin(), round.units.end());
    if (all.problem.empty())
        all.problem = round.problem;
}

// Runs the workload once per CPU, all at once. Empty, or what failed.
std::string measure(const workload_hooks& hooks, const std::vector<int>& cpus, int windows, double window_seconds,
                    std::vector<copy_windows>& figures)
{
    copy_clock::duration window = duration_cast<copy_clock::duration>(duration<double>(window_seconds));
    if (window <= copy_clock::duration::zero())
        window = copy_clock::duration(1);
    copy_tasks tasks;
    tasks.get_ready = [&hooks](int) {
        const std::string why = hooks.set_up();
        if (!why.empty())
            throw std::runtime_error(why);
        // The first unit touches the data for the first time.
        hooks.prepare();
        hooks.run();
    };
    tasks.work = [&](int, copy_clock::time_point start) {
        return encode_windows(measure_windows(hooks, start, window, windows));
    };
    tasks.patience = patience_factor * (warm_up + window * windows) + patience_slack;
    const copies_outcome outcome = run_copies(cpus, tasks, warm_up);
    if (!outcome.failure.empty())
        return outcome.failure;
    figures.assign(cpus.size(), {});
    for (std::size_t k = 0; k < cpus.size(); ++k)
        if (!decode_windows(outcome.results[k], figures[k]) ||
            figures[k].seconds.size() != static_cast<std::size_t>(windows))
            return "copy " + std::to_string(k) + " (CPU " + std::to_string(cpus[k]) + ") sent an unreadable result";
    return {};
}

}  // namespace

copies_plan plan_copies(const std::vector<int>& allowed_cpus, int copies, int windows, double window_seconds)
{
    copies_plan plan;
    plan.cpus.assign(allowed_cpus.begin(), allowed_cpus.begin() + copies);
    plan.windows = windows;
    plan.window_seconds = window_seconds;
    // Enough rounds for the copy alone to take every copy's CPU in turn.
    plan.rounds = std::min(windows, std::max(measuring_rounds, copies));
    return plan;
}

int windows_in_round(const copies_plan& plan, int round)
{
    return plan.windows * (round + 1) / plan.rounds - plan.windows * round / plan.rounds;
}

std::string measure_copies(const std::vector<const workload*>& workloads, const copies_plan& plan,
                           suite_results& results, progress* shown)
{
    // In rounds: each round measures every workload alone and then as
    // copies, for its share of the windows, so that a slow phase of the
    // machine, which can last seconds, falls on every workload, alone and
    // together, alike.
    const std::size_t n = plan.cpus.size();
    // together and alone: per workload, per copy (alone: on that copy's CPU).
    std::vector<copy_windows> alone(workloads.size() * n), together(workloads.size() * n);
    for (int round = 0; round < plan.rounds; ++round) {
        const int windows = windows_in_round(plan, round);
        // The copy alone takes the copies' CPUs in turn, one per round.
        const std::size_t lone = static_cast<std::size_t>(round) % n;
        for (std::size_t i = 0; i < workloads.size(); ++i) {
            const workload& work = *workloads[i];
            std::vector<copy_windows> one, all;
            // Between the phases: no copy is working.
            if (shown != nullptr)
                shown->step("round " + std::to_string(round + 1) + " of " + std::to_string(plan.rounds) + ", " +
                                work.name,
                            static_cast<double>(static_cast<std::size_t>(round) * workloads.size() + i) /
                                static_cast<double>(static_cast<std::size_t>(plan.rounds) * workloads.size()));
            std::string failure = measure(work.hooks, {plan.cpus[lone]}, windows, plan.window_seconds, one);
            if (failure.empty())
                failure = measure(work.hooks, plan.cpus, windows, plan.window_seconds, all);
            if (!failure.empty())
                return std::string(work.name) + " with " + std::to_string(n) + " copies: " + failure;
            append_windows(alone[i * n + lone], one[0]);
            for (std::size_t c = 0; c < n; ++c)
                append_windows(together[i * n + c], all[c]);
        }
    }

    results.mode = run_mode::copies;
    results.plan = plan;
    results.workloads.clear();
    for (std::size_t i = 0; i < workloads.size(); ++i) {
        workload_result result;
        result.work = workloads[i];
        result.times.disturbed = -1;
        const auto first = together.begin() + static_cast<std::ptrdiff_t>(i * n);
        const std::vector<copy_windows> copies(first, first + static_cast<std::ptrdiff_t>(n));
        const auto first_alone = alone.begin() + static_cast<std::ptrdiff_t>(i * n);
        const std::vector<copy_windows> lone(first_alone, first_alone + static_cast<std::ptrdiff_t>(n));
        std::string invalid;
        for (std::size_t c = 0; c < n; ++c)
            if (!lone[c].problem.empty())
                invalid += "the copy alone (CPU " + std::to_string(plan.cpus[c]) + "): " + lone[c].problem + "; ";
        invalid += invalid_copies(copies, plan.cpus);
        if (invalid.size() >= 2 && invalid.compare(invalid.size() - 2, 2, "; ") == 0)
            invalid.resize(invalid.size() - 2);
        if (!invalid.empty()) {
            result.error = "invalid: " + invalid;
        } else {
            result.copies = rate_throughput(copies, lone, rate_per_unit(*workloads[i]));
            result.error = result.copies.error;
        }
        results.workloads.push_back(result);
    }
    return {};
}
