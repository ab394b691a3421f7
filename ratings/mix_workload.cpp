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
