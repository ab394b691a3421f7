// One call of the floating-point mix kernel, built once per precision
// (FLINT_SINGLE) against the same library as the flint programs.
// Built against: flint_double
// Built against: flint_single

#include "workload.h"

#include "known_answers.h"
#include "mix_kernel.h"

namespace FLINT_NAMESPACE {
namespace {

std::string ready() { return {}; }

// mix_kernel sets all the state it reads.
void nothing_to_prepare() {}

counter_values mix_kernel_counters(double seconds)
{
    // One call is 10000 thousand Flints.
    return {{"KFlints_per_sec", 10000 / seconds}};
}

const workload_hooks mix_kernel_hooks = {ready, nothing_to_prepare, mix_kernel, end_state_differences,
                                         mix_kernel_counters};

#if FLINT_SINGLE
constexpr const char* name = "mix_kernel/single";
constexpr const char* timed = "flint_s::mix_kernel()";
#else
constexpr const char* name = "mix_kernel/double";
constexpr const char* timed = "flint_d::mix_kernel()";
#endif

const workload_registration record(3, {name, mix_kernel_hooks, "KFlints_per_sec", "KFlints/sec", 1,
                                       time_unit::microseconds, timed});

}  // namespace

}  // namespace FLINT_NAMESPACE
