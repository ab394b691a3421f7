#pragma once

// Every program, kernel library and the formatter include this: a build that
// lets the compiler change the floating-point arithmetic is refused here, at
// compile time, rather than printing other bytes or crashing.
//
// -ffast-math and -Ofast let the compiler reassociate sums, use reciprocals
// and assume there are no NaNs and infinities; the residuals and the
// kernels' results then change from build to build. -ffinite-math-only alone
// folds the tests for infinity and NaN, which the reports print (a time of
// zero ticks gives an infinite kflops): the formatter's tests go away and it
// handed an infinity, crashes. GCC also names reassociation, reciprocals and
// dropped signed zeros in macros (-funsafe-math-optimizations sets all
// three); clang does not, and its builds are judged at configure time by
// what the arithmetic gives (cmake/arithmetic_probe.cpp).
#if defined(__FAST_MATH__)
#error "synthbench needs IEEE arithmetic as written: -ffast-math (also implied by -Ofast) changes the reports' results; build without it"
#elif defined(__FINITE_MATH_ONLY__) && __FINITE_MATH_ONLY__
#error "synthbench needs IEEE arithmetic as written: -ffinite-math-only removes the tests for the infinities and NaNs that the reports print; build without it"
#elif defined(__ASSOCIATIVE_MATH__) || defined(__RECIPROCAL_MATH__) || defined(__NO_SIGNED_ZEROS__)
#error "synthbench needs IEEE arithmetic as written: -funsafe-math-optimizations, -fassociative-math, -freciprocal-math or -fno-signed-zeros changes the reports' results; build without it"
#endif
