// One call of the floating-point mix kernel, built once per precision
// (FLINT_SINGLE) against the same library as the flint programs.

#include "hooks.h"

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

}  // namespace

const workload_hooks mix_kernel_hooks = {ready, nothing_to_prepare, mix_kernel, end_state_differences,
                                         mix_kernel_counters};

}  // namespace FLINT_NAMESPACE
