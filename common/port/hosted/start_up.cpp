#include <cfenv>

namespace {

// Round to nearest with every floating-point exception masked: overflow and
// division by zero give infinities and invalid operations give NaNs, nothing
// traps. This is the default on the platforms we build for; setting it here
// makes it true before any program code runs.
// On the x87 unit, x87_precision.cpp also sets 53-bit precision.
bool set_floating_point_environment()
{
    std::fenv_t saved;
    std::feholdexcept(&saved);
    std::fesetround(FE_TONEAREST);
    return true;
}

[[maybe_unused]] const bool floating_point_environment_set = set_floating_point_environment();

}  // namespace
