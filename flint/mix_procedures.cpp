// Kept apart from mix_kernel so that the optimiser, seeing neither body from
// the other side, makes every call for real.

#include "mix_kernel.h"

namespace FLINT_NAMESPACE {

using std::int32_t;

void array_pass(mix_real (&elems)[4])
{
    mix_real(&e)[4] = elems;
    for (int32_t pass = 0; pass < 6; ++pass) {
        // The second statement takes the new element 0 before its rounding.
        const double first = (((static_cast<double>(e[0]) + e[1]) + e[2]) - e[3]) * mix_scale;
        e[0] = static_cast<mix_real>(first);
        e[1] = static_cast<mix_real>((((first + e[1]) - e[2]) + e[3]) * mix_scale);
        e[2] = static_cast<mix_real>((((static_cast<double>(e[0]) - e[1]) + e[2]) + e[3]) * mix_scale);
        e[3] = static_cast<mix_real>((((static_cast<double>(e[1]) - e[0]) + e[2]) + e[3]) / mix_divisor);
    }
}

void pair_step(double in_1, double in_2, mix_real& out)
{
    in_1 = (in_1 + in_2) * mix_scale;
    in_2 = (in_1 + in_2) * mix_scale;
    out = static_cast<mix_real>((in_1 + in_2) / mix_divisor);
}

void shuffle_elements()
{
    mix_array[sel_1] = mix_array[sel_2];
    mix_array[sel_2] = mix_array[sel_3];
    mix_array[sel_3] = mix_array[sel_1];
}

}  // namespace FLINT_NAMESPACE
