// The scenes animate with floating-point arithmetic and compare the results against
// thresholds a few milliseconds wide, so both architectures must evaluate an expression
// the same way: one rounding per operation. x86-64 does that by itself; AArch64 has fused
// multiply-add instructions, which the compiler uses for a * b + c (one rounding for two
// operations) unless the build forbids contraction.
#include <gtest/gtest.h>

#include <cmath>

namespace {

// Inputs the compiler cannot see through, so that nothing is folded at compile time.
volatile float float_factor = 1.0f + 0x1p-13f;
volatile float float_addend = -(1.0f + 0x1p-12f);
volatile double double_factor = 1.0 + 0x1p-27;
volatile double double_addend = -(1.0 + 0x1p-26);

// a * b + c, written as one expression: the shape that contraction would fuse.
float multiply_add(float a, float b, float c) { return a * b + c; }
double multiply_add(double a, double b, double c) { return a * b + c; }

// (1 + 2^-n)^2 = 1 + 2^(1-n) + 2^-2n: the last term lies below half a unit in the last
// place, so the rounded product is 1 + 2^(1-n) and the sum with -(1 + 2^(1-n)) is 0;
// fused, the sum keeps the 2^-2n.
TEST(FloatEvaluation, SingleProductIsRoundedBeforeTheSum) {
  const float a = float_factor;
  const float c = float_addend;
  EXPECT_EQ(multiply_add(a, a, c), 0.0f);
  EXPECT_EQ(std::fma(a, a, c), 0x1p-26f);  // what a fused evaluation gives
}

TEST(FloatEvaluation, DoubleProductIsRoundedBeforeTheSum) {
  const double a = double_factor;
  const double c = double_addend;
  EXPECT_EQ(multiply_add(a, a, c), 0.0);
  EXPECT_EQ(std::fma(a, a, c), 0x1p-54);
}

}  // namespace
