#pragma once

#include <cstdint>

// Exact decimal digits of integral values, with 32-bit arithmetic only, so
// that no 64-bit division routine is needed on 32-bit targets and no
// conversion of the C runtime is used.
namespace exact_digits {

// The most digits an integral double has (the largest has 309).
constexpr int largest_count = 320;

// The fields of an IEEE double, read from its bits: classification and
// exponents need no maths library.
struct double_fields {
    bool negative;
    int biased_exponent;
    std::uint64_t fraction;
};

double_fields fields_of(double value);

// Each writes the decimal digits of its value (at least one: "0" for zero)
// to digits, which must hold them, and returns their count.
int of_integral_double(double value, char* digits);  // a finite, non-negative, integral value
int of_unsigned(std::uint64_t value, char* digits);  // 20 digits at most

}  // namespace exact_digits
