#pragma once

#include "precision.h"

#include <cstdint>

namespace SOLVMAT_NAMESPACE {

// kf rounded to the nearest integer, halves away from zero. An infinite or
// NaN kf (a total time of zero ticks) gives 0: the clock could not measure
// the run. A finite kf beyond the 32-bit range saturates.
std::int32_t kflops_rating(real_t kf);

}  // namespace SOLVMAT_NAMESPACE
