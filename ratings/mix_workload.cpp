// One call of the floating-point mix kernel, built once per precision
// (FLINT_SINGLE) against the same library as the flint programs.

#include "workloads.h"

#include "known_answers.h"
#include "mix_kernel.h"

#include <chrono>

namespace FLINT_NAMESPACE {

void time_mix_kernel(benchmark::State& state)
{
    using clock = std::chrono::steady_clock;
    double measured_seconds = 0;
    for (auto _ : state) {
        const clock::time_point start = clock::now();
        mix_kernel();
        const clock::time_point end = clock::now();
        const double seconds = std::chrono::duration<double>(end - start).count();
        state.SetIterationTime(seconds);
        measured_seconds += seconds;
    }
    state.counters = mix_kernel_counters(measured_seconds / static_cast<double>(state.iterations()));

    const std::string problem = end_state_differences();
    if (!problem.empty())
        report_invalid(state, problem);
}

}  // namespace FLINT_NAMESPACE

namespace FLINT_NAMESPACE {
namespace {

std::string ready() { return {}; }

// mix_kernel sets all the state it reads.
void nothing_to_prepare() {}

}  // namespace

const unit_of_work mix_kernel_unit = {
#if FLINT_SINGLE
    "mix_kernel/single",
#else
    "mix_kernel/double",
#endif
    ready, nothing_to_prepare, mix_kernel, end_state_differences, mix_kernel_counters, "KFlints_per_sec",
    "KFlints/sec", benchmark::kMicrosecond};

}  // namespace FLINT_NAMESPACE
