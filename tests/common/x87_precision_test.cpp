// Only built where double arithmetic runs on the x87 unit.

#include <fpu_control.h>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Both bits of each field set: _FPU_EXTENDED covers precision control,
// _FPU_RC_ZERO the rounding mode.
constexpr fpu_control_t precision_field = _FPU_EXTENDED;
constexpr fpu_control_t rounding_field = _FPU_RC_ZERO;
constexpr fpu_control_t exception_masks =
    _FPU_MASK_IM | _FPU_MASK_DM | _FPU_MASK_ZM | _FPU_MASK_OM | _FPU_MASK_UM | _FPU_MASK_PM;

TEST(X87StartUp, LeavesDoublePrecisionRoundToNearestAndMaskedExceptions)
{
    fpu_control_t word;
    _FPU_GETCW(word);
    EXPECT_EQ(word & precision_field, _FPU_DOUBLE) << std::hex << word;
    EXPECT_EQ(word & rounding_field, _FPU_RC_NEAREST) << std::hex << word;
    EXPECT_EQ(word & exception_masks, exception_masks) << std::hex << word;

    // 1 + 2^-53 is a tie at 53 bits, rounded to even 1; 64 bits keep it.
    volatile double one = 1.0;
    volatile double half_ulp = std::ldexp(1.0, -53);
    EXPECT_EQ((one + half_ulp) - one, 0.0);
    EXPECT_TRUE(std::isinf(one / (one - one)));
}

}  // namespace
