// The integer benchmark's 100000 passes, from the library korv_1 links.
// Built against: korv_work

#include "workload.h"

#include "korv_expected.h"
#include "korv_passes.h"

namespace {

korv::Pass_Locals locals;

std::string allocate_records()
{
    if (korv::Ptr_Glob == nullptr && !korv::Allocate_Records())
        return "the records could not be allocated";
    return {};
}

// Arr_2_Glob[8][7] counts the passes, so every unit starts afresh.
void start_state() { korv::Set_Start_State(locals); }

void passes() { korv::Run_Passes(korv::Number_Of_Runs, locals); }

std::string check_passes() { return korv::Final_State_Differences(locals, korv::Number_Of_Runs); }

counter_values integer_passes_counters(double seconds)
{
    const double seconds_per_pass = seconds / korv::Number_Of_Runs;
    return {{"us_per_pass", seconds_per_pass * 1e6}, {"passes_per_sec", 1 / seconds_per_pass}};
}

const workload_hooks integer_passes_hooks = {allocate_records, start_state, passes, check_passes,
                                             integer_passes_counters};

const workload_registration record(2, {"integer_passes", integer_passes_hooks, "passes_per_sec", "passes/sec", 0,
                                       time_unit::milliseconds, "(anonymous namespace)::passes()",
                                       korv::Number_Of_Runs});

}  // namespace
