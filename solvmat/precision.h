#pragma once

#include "ieee_arithmetic.h"

// The working type is the build's choice: SOLVMAT_SINGLE=1 gives 32-bit
// float, otherwise 64-bit double. Each precision lives in its own namespace,
// so that one program (the ratings runner) can link both.
#if SOLVMAT_SINGLE
#define SOLVMAT_NAMESPACE solvmat_s
#else
#define SOLVMAT_NAMESPACE solvmat_d
#endif

namespace SOLVMAT_NAMESPACE {

#if SOLVMAT_SINGLE
using real_t = float;
#else
using real_t = double;
#endif

}  // namespace SOLVMAT_NAMESPACE
