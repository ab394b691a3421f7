#pragma once

#include "precision.h"

#include <cstdint>

namespace SOLVMAT_NAMESPACE {

struct residual_values {
    real_t norm_resid;
    real_t resid;
    real_t machep;
    double first_error;  // x[0] - 1
    double last_error;   // x[n-1] - 1
};

// Checks a solution of the test system: b holds it on entry and is copied
// to x; a and b are then generated afresh and b becomes a * x - b. The
// residual is reported, not judged.
residual_values check_residual(real_t* a, std::int32_t lead_dim, std::int32_t n, real_t* b, real_t* x);

constexpr const char* residual_header = "     norm. resid      resid           machep"
                                        "         x[0]-1        x[n-1]-1\n";
constexpr const char* residual_format = "  %8.1f      %16.8e%16.8e%16.8e%16.8e\n";

// The residual line of the 100 x 100 test system with leading dimension 201:
// it follows from the arithmetic alone, so every build of this precision
// prints exactly this.
#if SOLVMAT_SINGLE
constexpr const char* expected_residual_line =
    "  1111839104.0       3.55553639e-005 1.59999997e-016 1.81198120e-005 1.33514404e-005\n";
#else
constexpr const char* expected_residual_line =
    "       2.3       7.41628980e-014 1.60000000e-016-1.49880108e-014-1.89848137e-014\n";
#endif

}  // namespace SOLVMAT_NAMESPACE
