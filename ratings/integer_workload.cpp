// The integer benchmark's 100000 passes, from the library korv_1 links.

#include "workloads.h"

#include "korv_expected.h"
#include "korv_passes.h"

#include <chrono>

// Takes the seconds of one whole run of Number_Of_Runs passes, not of one pass: with 100000
// passes, 0.01 s gives 0.1 us_per_pass and 10000000 passes_per_sec.
benchmark::UserCounters integer_passes_counters(double seconds)
{
    const double seconds_per_pass = seconds / korv::Number_Of_Runs;
    return {{"us_per_pass", seconds_per_pass * 1e6}, {"passes_per_sec", 1 / seconds_per_pass}};
}

void time_integer_passes(benchmark::State& state)
{
    using namespace korv;
    using clock = std::chrono::steady_clock;
    // The records are allocated once per process; a later call finds Ptr_Glob set and uses them
    // again.
    if (Ptr_Glob == nullptr && !Allocate_Records()) {
        state.SkipWithError("the records could not be allocated");
        return;
    }
    Pass_Locals locals;
    double measured_seconds = 0;
    for (auto _ : state) {
        // Arr_2_Glob[8][7] counts the passes, so every run starts afresh.
        Set_Start_State(locals);
        // The clock starts after Set_Start_State, so the reset is not part of the measured time.
        const clock::time_point start = clock::now();
        Run_Passes(Number_Of_Runs, locals);
        const clock::time_point end = clock::now();
        const double seconds = std::chrono::duration<double>(end - start).count();
        state.SetIterationTime(seconds);
        measured_seconds += seconds;
    }
    state.counters = integer_passes_counters(measured_seconds / static_cast<double>(state.iterations()));

    // Each iteration resets the state, so this checks the last run only.
    const std::string problem = Final_State_Differences(locals, Number_Of_Runs);
    if (!problem.empty())
        report_invalid(state, problem);
}

namespace {

// The functions of a unit take no arguments, so the start state, the passes and the check share
// these locals and must run in that order.
korv::Pass_Locals copy_locals;

std::string allocate_records()
{
    if (korv::Ptr_Glob == nullptr && !korv::Allocate_Records())
        return "the records could not be allocated";
    return {};
}

void start_state() { korv::Set_Start_State(copy_locals); }

void passes() { korv::Run_Passes(korv::Number_Of_Runs, copy_locals); }

std::string check_passes() { return korv::Final_State_Differences(copy_locals, korv::Number_Of_Runs); }

}  // namespace

// The rate name must be a key that integer_passes_counters returns, because the copies mode looks
// it up with at(), which throws for an unknown key.
const unit_of_work integer_passes_unit = {
    "integer_passes", allocate_records, start_state, passes, check_passes, integer_passes_counters,
    "passes_per_sec", "passes/sec", benchmark::kMillisecond};
