/*
 * Turns a kflops figure into a whole number by moving it half a unit away from zero and then
 * flooring its magnitude.
 */
#include "rating.h"

#include <cmath>
#include <limits>

namespace SOLVMAT_NAMESPACE {

std::int32_t kflops_rating(real_t kf)
{
    if (!std::isfinite(kf))
        return 0;
    const auto rounded = static_cast<real_t>(kf > 0 ? kf + 0.5 : kf - 0.5);
    const double magnitude = std::fabs(rounded);
    if (magnitude < 1)
        return 0;
    constexpr double limit = std::numeric_limits<std::int32_t>::max();
    // The clamp comes before the cast, which would be undefined beyond the range: 3e9 gives
    // 2147483647.
    const auto whole = static_cast<std::int32_t>(std::floor(magnitude < limit ? magnitude : limit));
    return rounded < 0 ? -whole : whole;
}

}  // namespace SOLVMAT_NAMESPACE
