#include "x87_precision.h"

#if SYNTHBENCH_X87_ARITHMETIC

#include <fpu_control.h>

namespace {

// The same word as glibc composes it from the unit's default.
static_assert(x87_control_word == ((_FPU_DEFAULT & _FPU_RESERVED) | _FPU_DOUBLE | _FPU_RC_NEAREST |
                                   _FPU_MASK_IM | _FPU_MASK_DM | _FPU_MASK_ZM | _FPU_MASK_OM |
                                   _FPU_MASK_UM | _FPU_MASK_PM),
              "the x87 control word must select 53-bit precision, rounding to nearest, exceptions masked");

// The x87 unit starts in 64-bit extended precision; the reports need every
// result rounded to the 53 bits of a double. The same control word holds
// the rounding mode and exception masks, so they are set here as well.
bool set_x87_double_precision()
{
    fpu_control_t word = x87_control_word;
    _FPU_SETCW(word);
    return true;
}

[[maybe_unused]] const bool x87_double_precision_set = set_x87_double_precision();

}  // namespace

#endif
