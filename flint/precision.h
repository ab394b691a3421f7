#pragma once

#include "ieee_arithmetic.h"

// The working type is the build's choice: FLINT_SINGLE=1 gives 32-bit
// float, otherwise 64-bit double. Each precision lives in its own namespace,
// so that one program (a test or the ratings runner) can link both.
#if FLINT_SINGLE
#define FLINT_NAMESPACE flint_s
#else
#define FLINT_NAMESPACE flint_d
#endif

namespace FLINT_NAMESPACE {

#if FLINT_SINGLE
using mix_real = float;
#else
using mix_real = double;
#endif

}  // namespace FLINT_NAMESPACE
