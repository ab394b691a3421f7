#pragma once

#include "ieee_arithmetic.h"

// What keeps an optimiser from removing or folding the measured work, at no
// cost of its own. Nothing a benchmark computes needs to be printed, so
// without these most of it could go.

// BENCH_REAL_CALL: a routine that must be entered by a real call at every
// call site, never inlined, cloned or specialised for the arguments a caller
// hands it. Such routines also live in a translation unit of their own;
// GCC's noipa in addition hides what they read and write. Clang has no
// noipa; the separate translation unit keeps the callers from seeing in,
// and the kernel libraries are built without link-time optimisation, which
// would join the units (synthbench_compile_as_kernel).
//
// BENCH_OPAQUE(variable): an empty asm that the compiler must assume reads
// the variable and changes it. No instruction is emitted, but the value must
// be in a register at that point and cannot be predicted afterwards: a loop
// whose body is empty still runs its passes, and a test that the data
// always decides the same way is still made in every pass.
//
// BENCH_KEEP(expression): the value of expression, produced and hidden in
// the same way, for an assignment whose result is overwritten later.
#if defined(__GNUC__)
#if defined(__clang__)
#define BENCH_REAL_CALL __attribute__((noinline))
#else
#define BENCH_REAL_CALL __attribute__((noinline, noipa))
#endif
#define BENCH_OPAQUE(variable) __asm__ volatile("" : "+r"(variable))
#define BENCH_KEEP(expression)                \
    __extension__({                           \
        auto bench_kept_ = (expression);      \
        __asm__ volatile("" : "+r"(bench_kept_)); \
        bench_kept_;                          \
    })
#else
#error "keeping the measured work alive needs GNU inline asm (g++ or clang++)"
#endif
