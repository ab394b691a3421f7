#pragma once

#include "mix_kernel.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

// The state that one complete mix_kernel run leaves, whatever came before
// it. It follows from the arithmetic alone, so every build of a precision
// ends in exactly this state, bit for bit.

namespace FLINT_NAMESPACE {

struct mix_state {
    mix_real array[4];
    mix_real scale;
    mix_real divisor;
    std::int32_t sel_1;
    std::int32_t sel_2;
    std::int32_t sel_3;
};

// Element 3 at the end of module 2; module 7 leaves it in elements 1 and 3.
#if FLINT_SINGLE
constexpr mix_real end_of_module_2_element_3 = -0x1.bb86ccp-1f;  // -0.8662627935
constexpr mix_real known_scale = 0.499975f;
#else
constexpr mix_real end_of_module_2_element_3 = -0x1.bb8bda4b85b67p-1;  // -0.8663013665
constexpr mix_real known_scale = 0.499975;
#endif

constexpr mix_state known_end_state = {
    {1.0, end_of_module_2_element_3, 3.0, end_of_module_2_element_3}, known_scale, 2.0, 2, 3, 3};

inline mix_state current_state()
{
    return {{mix_array[0], mix_array[1], mix_array[2], mix_array[3]}, mix_scale, mix_divisor, sel_1, sel_2, sel_3};
}

// Compares bits, not values: a negative zero or a NaN is a different state.
inline bool same_state(const mix_state& a, const mix_state& b)
{
    return std::memcmp(a.array, b.array, sizeof a.array) == 0 && std::memcmp(&a.scale, &b.scale, sizeof a.scale) == 0 &&
           std::memcmp(&a.divisor, &b.divisor, sizeof a.divisor) == 0 && a.sel_1 == b.sel_1 && a.sel_2 == b.sel_2 &&
           a.sel_3 == b.sel_3;
}

// True when the global state is what a complete run leaves.
inline bool end_state_is_known()
{
    return same_state(current_state(), known_end_state);
}

// What differs between the global state and the state a complete run
// leaves, bit for bit; empty when nothing does.
inline std::string end_state_differences()
{
    const mix_state actual = current_state();
    std::string differences;
    const auto compare = [&](const char* name, mix_real value, mix_real expected) {
        if (std::memcmp(&value, &expected, sizeof value) == 0)
            return;
        char text[160];
        std::snprintf(text, sizeof text, "%s%s is %.17g instead of %.17g", differences.empty() ? "" : "; ", name,
                      static_cast<double>(value), static_cast<double>(expected));
        differences += text;
    };
    const char* const element_names[4] = {"mix_array[0]", "mix_array[1]", "mix_array[2]", "mix_array[3]"};
    for (int i = 0; i < 4; ++i)
        compare(element_names[i], actual.array[i], known_end_state.array[i]);
    compare("mix_scale", actual.scale, known_end_state.scale);
    compare("mix_divisor", actual.divisor, known_end_state.divisor);
    const std::int32_t selectors[3] = {actual.sel_1, actual.sel_2, actual.sel_3};
    const std::int32_t known_selectors[3] = {known_end_state.sel_1, known_end_state.sel_2, known_end_state.sel_3};
    for (int i = 0; i < 3; ++i)
        if (selectors[i] != known_selectors[i])
            differences += (differences.empty() ? "sel_" : "; sel_") + std::to_string(i + 1) + " is " +
                           std::to_string(selectors[i]) + " instead of " + std::to_string(known_selectors[i]);
    return differences;
}

}  // namespace FLINT_NAMESPACE
