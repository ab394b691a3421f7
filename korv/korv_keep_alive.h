#pragma once

// What keeps the optimiser from removing or folding the work of a pass, at
// no cost of its own.

// The eleven routines must be entered by a real call at every call site, so
// none may be inlined, cloned or specialised for the constants the pass
// hands it: noinline, and under GCC noipa as well, which also hides what
// they read and write. Clang has no noipa; the routines' own translation
// unit keeps the pass loop from seeing into them.
#if defined(__GNUC__) && !defined(__clang__)
#define KORV_ROUTINE __attribute__((noinline, noipa))
#elif defined(__GNUC__)
#define KORV_ROUTINE __attribute__((noinline))
#else
#define KORV_ROUTINE
#endif

// KORV_OPAQUE(variable): an empty asm that the compiler must assume reads
// the variable and changes it. No instruction is emitted, but the value must
// be in a register at that point in every pass, and what follows cannot be
// folded from it: for tests the benchmark's data always decides the same way,
// and for a result that only the last pass leaves to the report.
#if defined(__GNUC__)
#define KORV_OPAQUE(variable) __asm__ volatile("" : "+r"(variable))
#else
#define KORV_OPAQUE(variable) static_cast<void>(variable)
#endif
