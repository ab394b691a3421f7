#include "mix_kernel.h"

namespace FLINT_NAMESPACE {

using std::int32_t;

mix_real mix_array[4];
mix_real mix_scale;
mix_real mix_divisor;
int32_t sel_1;
int32_t sel_2;
int32_t sel_3;

// Needs no barrier: array_pass reads the results, and optimisers do not fold
// 1200 passes of a floating-point recurrence (the call-count test watches
// the passes). A volatile asm here would make clang reload the array from
// memory in every pass.
void module_1()
{
    mix_array[0] = 1.0;
    mix_array[1] = -1.0;
    mix_array[2] = -1.0;
    mix_array[3] = -1.0;
    mix_real(&e)[4] = mix_array;
    for (int32_t pass = 1; pass <= 1200; ++pass) {
        // The second statement takes the new element 0 before its rounding.
        const double first = (((static_cast<double>(e[0]) + e[1]) + e[2]) - e[3]) * mix_scale;
        e[0] = static_cast<mix_real>(first);
        e[1] = static_cast<mix_real>((((first + e[1]) - e[2]) + e[3]) * mix_scale);
        e[2] = static_cast<mix_real>((((static_cast<double>(e[0]) - e[1]) + e[2]) + e[3]) * mix_scale);
        e[3] = static_cast<mix_real>((((static_cast<double>(e[1]) - e[0]) + e[2]) + e[3]) * mix_scale);
    }
}

void module_2()
{
    for (int32_t pass = 1; pass <= 1400; ++pass)
        array_pass(mix_array);
}

// Module 4 resets sel_1, so without BENCH_KEEP every result here would be
// dead.
void module_3()
{
    sel_1 = 1;
    for (int32_t pass = 1; pass <= 34500; ++pass) {
        sel_1 = BENCH_KEEP(sel_1 == 1 ? 2 : 3);
        sel_1 = BENCH_KEEP(sel_1 > 2 ? 0 : 1);
        sel_1 = BENCH_KEEP(sel_1 < 1 ? 1 : 0);
    }
}

// Every pass leaves 1, 2, 3 and stores 6.0 twice; hiding the selectors stops
// the compiler from proving that and keeping a single pass.
void module_4()
{
    sel_1 = 1;
    sel_2 = 2;
    sel_3 = 3;
    for (int32_t pass = 1; pass <= 21000; ++pass) {
        sel_1 = BENCH_KEEP((sel_1 * (sel_2 - sel_1)) * (sel_3 - sel_2));
        sel_2 = BENCH_KEEP(sel_3 * sel_2 - (sel_3 - sel_1) * sel_2);
        sel_3 = BENCH_KEEP((sel_3 - sel_2) * (sel_2 + sel_1));
        mix_array[sel_3 - 2] = static_cast<mix_real>(sel_1 + sel_2 + sel_3);
        mix_array[sel_2 - 2] = static_cast<mix_real>(sel_1 * sel_2 * sel_3);
    }
}

void module_5()
{
    for (int32_t pass = 1; pass <= 3200; ++pass)
        BENCH_OPAQUE(pass);
}

void module_6()
{
    const mix_real val_1 = 1.0;
    const mix_real val_2 = 1.0;
    mix_real val_3;
    for (int32_t pass = 1; pass <= 89900; ++pass)
        pair_step(val_1, val_2, val_3);
}

void module_7()
{
    mix_array[0] = 1.0;
    mix_array[1] = 2.0;
    mix_array[2] = 3.0;
    sel_3 = 3;
    sel_1 = 1;
    sel_2 = 2;
    for (int32_t pass = 1; pass <= 61600; ++pass)
        shuffle_elements();
}

void module_8()
{
    sel_1 = 2;
    sel_2 = 3;
    for (int32_t pass = 1; pass <= 9300; ++pass)
        BENCH_OPAQUE(pass);
}

void mix_kernel()
{
#if FLINT_SINGLE
    mix_scale = 0.499975f;
#else
    mix_scale = 0.499975;
#endif
    mix_divisor = 2.0;
    module_1();
    module_2();
    module_3();
    module_4();
    module_5();
    module_6();
    module_7();
    module_8();
}

}  // namespace FLINT_NAMESPACE
