#pragma once

#include "keep_alive.h"
#include "precision.h"

#include <cstdint>

// The floating-point mix: eight counted modules over a small global state.
// In the single-precision build every expression is evaluated in double and
// rounded to float only where it is stored.

namespace FLINT_NAMESPACE {

extern mix_real mix_array[4];
extern mix_real mix_scale;    // 0.499975 in the working type
extern mix_real mix_divisor;  // 2.0
extern std::int32_t sel_1;
extern std::int32_t sel_2;
extern std::int32_t sel_3;

// One complete run: sets the constants, then runs modules 1 to 8. Sets all
// the state it reads, so a run does not depend on what came before.
void mix_kernel();

// The modules in the order mix_kernel runs them, callable one by one so that
// the state between them can be examined. They read mix_scale and
// mix_divisor, which mix_kernel sets first.
void module_1();  // 1200 passes of the four array statements
void module_2();  // 1400 calls of array_pass
void module_3();  // 34500 passes of three conditional assignments
void module_4();  // 21000 passes of integer arithmetic and array stores
void module_5();  // 3200 empty passes
void module_6();  // 89900 calls of pair_step
void module_7();  // 61600 calls of shuffle_elements
void module_8();  // sets sel_1 and sel_2, then 9300 empty passes

// Six passes of the four array statements over elems, the last dividing by
// mix_divisor.
BENCH_REAL_CALL void array_pass(mix_real (&elems)[4]);

// in_1 = (in_1 + in_2) * s; in_2 = (in_1 + in_2) * s; out = (in_1 + in_2) / d.
// All in double, on copies of the caller's values; only out is rounded to
// the working type.
BENCH_REAL_CALL void pair_step(double in_1, double in_2, mix_real& out);

// Moves elements of mix_array: [sel_1] = [sel_2], [sel_2] = [sel_3],
// [sel_3] = [sel_1].
BENCH_REAL_CALL void shuffle_elements();

}  // namespace FLINT_NAMESPACE
