#pragma once

// Nothing the kernel computes is printed, so an optimiser may remove most of
// the measured work. These keep it at no cost of their own.

// FLINT_OPAQUE(v): v must be held in a register here and may have changed
// afterwards. The asm statement is empty, so it emits no instruction; it only
// stops the compiler from predicting v (a loop counter, a selector) and
// thereby from removing or folding the passes that compute it.
#if defined(__GNUC__)
#define FLINT_OPAQUE(value) asm volatile("" : "+r"(value))
#else
#include <cstdint>
namespace FLINT_NAMESPACE {
// Defined in another translation unit, out of the optimiser's sight; costs
// a call where GNU asm is not available.
void opaque(std::int32_t& value);
}  // namespace FLINT_NAMESPACE
#define FLINT_OPAQUE(value) FLINT_NAMESPACE::opaque(value)
#endif

// The three procedures are entered by a real call in every pass. They live
// in their own translation unit; these keep them there also under link-time
// optimisation. GCC's noipa also hides what they read and write.
#if defined(__GNUC__) && !defined(__clang__)
#define FLINT_REAL_CALL __attribute__((noinline, noipa))
#elif defined(__GNUC__)
#define FLINT_REAL_CALL __attribute__((noinline))
#elif defined(_MSC_VER)
#define FLINT_REAL_CALL __declspec(noinline)
#else
#define FLINT_REAL_CALL
#endif
