// Run at configure time with the build's flags: prints each operation whose
// result differs from IEEE arithmetic as written, and exits 1 if one does.
// Its last line, on standard error, says that it ran to the end: a status
// alone cannot tell a probe that found a change from one that never ran (a
// shell that took a foreign executable for a script also exits non-zero).
//
// The inputs are volatile, so that nothing is folded at compile time, where
// the arithmetic is exact whatever the flags; what is tested is the code
// that the flags let the compiler generate. Each expected result holds in
// double and in x87 extended precision alike (the probe runs without the
// programs' precision setting): 2^100 + 1 rounds to 2^100 in both, and so
// does (1 + 2^-40) (1 - 2^-40) = 1 - 2^-80 to 1.
#include <cmath>
#include <cstdio>

namespace {

volatile double big = 0x1p100;
volatile double one = 1.0;
volatile double minus_zero = -0.0;
volatile double infinity = HUGE_VAL;
volatile double small_up = 1.0 + 0x1p-40;
volatile double small_down = 1.0 - 0x1p-40;
volatile double ten = 10.0;

int failures = 0;

void expect(bool same, const char* what) {
  if (!same) {
    std::printf("%s\n", what);
    ++failures;
  }
}

// A loop the vectoriser splits into partial sums when it may reassociate:
// in order, every 1 is lost beside 2^100 and the sum is 0.
double sum_in_order() {
  double values[64];
  values[0] = big;
  for (int i = 1; i < 63; ++i) values[i] = one;
  values[63] = -big;
  double sum = 0.0;
  for (double v : values) sum += v;
  return sum;
}

// Loop-invariant division, which reciprocal maths turns into a multiplication
// by 1/10; each quotient is checked against a division by a value read anew.
bool divides_as_written() {
  double numbers[32];
  double quotients[32];
  for (int i = 0; i < 32; ++i) numbers[i] = (3 * i + 1) * one;
  const double divisor = ten;
  for (int i = 0; i < 32; ++i) quotients[i] = numbers[i] / divisor;
  bool same = true;
  for (int i = 0; i < 32; ++i) {
    volatile double quotient = numbers[i] / ten;
    same = same && quotients[i] == quotient;
  }
  return same;
}

}  // namespace

int main() {
  const double b = big, o = one;
  expect((b + o) - b == 0.0, "association: (2^100 + 1) - 2^100 is not 0");
  expect(sum_in_order() == 0.0, "association: a sum in order is not 0");
  expect(divides_as_written(), "reciprocal: a quotient is not the division as written");
  const double z = minus_zero;
  expect(!std::signbit(z + 0.0), "signed zero: -0 + 0 is not +0");
  expect(std::signbit(-(o - o)), "signed zero: -(1 - 1) is not -0");
  expect(small_up * small_down - o == 0.0, "contraction: a product and a sum are fused");
  const double inf = infinity;
  expect(std::isinf(inf), "finite maths: an infinity is not infinite");
  const double nan = inf - inf;
  expect(nan != nan, "finite maths: a NaN equals itself");
  std::fputs("synthbench arithmetic probe: ran\n", stderr);
  return failures == 0 ? 0 : 1;
}
