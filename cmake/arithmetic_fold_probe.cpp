// Compiled, not run, where the configure cannot run a program: each
// function calls its kept_ marker unless the compiler proves the condition
// false, which IEEE arithmetic does not allow (x may be -0, an infinity, a
// value whose sum with 1 rounds). A marker missing from the object is an
// arithmetic rule the flags let the compiler drop. Reciprocals and
// contraction change results without making any such test decidable, and
// only the run finds them.
//
// The operands are parameters, not constants: constants are folded exactly
// whatever the flags.
#include <cmath>

extern "C" void kept_association();
extern "C" void kept_signed_zero();
extern "C" void kept_infinity();

void probe_association(double x) {
  if ((x + 1.0) - x != 1.0) kept_association();
}

void probe_signed_zero(double x) {
  if (std::signbit(x + 0.0) != std::signbit(x)) kept_signed_zero();
}

void probe_infinity(double x) {
  if (std::isinf(x)) kept_infinity();
}
