// The integer benchmark's 100000 passes, from the library korv_1 links.
// Built against: korv_work

#include "workload.h"

#include "korv_expected.h"
#include "korv_passes.h"

#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

korv::Pass_Locals locals;

// The two records, placed at fixed distances from korv's globals within a
// page instead of wherever the heap's history puts them: which of their
// addresses share low bits with the globals' sets the speed of a pass by
// several per cent, and an unrelated change of the runner moved them.
// The distances are those of a build whose passes ran fast; each record
// has a page of its own.
constexpr std::uintptr_t page = 4096;
constexpr std::uintptr_t next_record_distance = 2096;
constexpr std::uintptr_t record_distance = 3456;

std::string place_records()
{
    if (korv::Ptr_Glob != nullptr)
        return {};
    static void* const pages = std::aligned_alloc(page, 4 * page);
    if (pages == nullptr)
        return "the records could not be allocated";
    const std::uintptr_t globals = reinterpret_cast<std::uintptr_t>(&korv::Ptr_Glob) % page;
    const std::uintptr_t next = (globals + next_record_distance) % page;
    const std::uintptr_t ptr = 2 * page + (next + record_distance) % page;
    unsigned char* const base = static_cast<unsigned char*>(pages);
    korv::Next_Ptr_Glob = new (base + next) korv::Comp_Record;
    korv::Ptr_Glob = new (base + ptr) korv::Comp_Record;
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

const workload_hooks integer_passes_hooks = {place_records, start_state, passes, check_passes,
                                             integer_passes_counters};

const workload_registration record(2, {"integer_passes", integer_passes_hooks, "passes_per_sec", "passes/sec", 0,
                                       time_unit::milliseconds, "(anonymous namespace)::passes()",
                                       korv::Number_Of_Runs});

}  // namespace
