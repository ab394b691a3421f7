#pragma once

// Nothing the kernel computes is printed, so an optimiser may remove most of
// the measured work. These keep it at no cost of their own: the asm
// statements are empty and emit no instruction, but the compiler must assume
// that they read their operand and may change it. The value has to exist in
// a register at that point and cannot be predicted afterwards, so the passes
// that compute it can be neither removed nor folded together.
//
// FLINT_OPAQUE(variable): for a loop counter, so that a loop whose body is
// empty still runs its passes.
// FLINT_KEEP(expression): the value of expression, produced and then hidden,
// for assignments whose results are overwritten later.

#if defined(__GNUC__)
#define FLINT_OPAQUE(variable) asm volatile("" : "+r"(variable))
#define FLINT_KEEP(expression)                          \
    __extension__({                                     \
        auto flint_kept_ = (expression);                \
        asm volatile("" : "+r"(flint_kept_));           \
        flint_kept_;                                    \
    })
#else
#include <cstdint>
namespace FLINT_NAMESPACE {
// Defined in another translation unit, out of the optimiser's sight; costs
// a call where GNU asm is not available.
std::int32_t opaque(std::int32_t value);
}  // namespace FLINT_NAMESPACE
#define FLINT_OPAQUE(variable) ((variable) = FLINT_NAMESPACE::opaque(variable))
#define FLINT_KEEP(expression) FLINT_NAMESPACE::opaque(expression)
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
