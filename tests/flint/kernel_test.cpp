// Built once per working type; the expected values name both.

#include "known_answers.h"
#include "mix_kernel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using namespace FLINT_NAMESPACE;
using std::int32_t;

// The one switch between the two builds: it picks the expected row, the number of digits compared
// and the integer type that carries a NaN's bits.
constexpr bool single_precision = std::is_same_v<mix_real, float>;

// The values as documented, to 10 significant digits: {double, single}.
constexpr double after_module_1[2][4] = {
    {-0.0822499469, -0.4275809363, -0.6976794742, -1.042978594},
    {-0.08225047588, -0.4275756478, -0.6976742148, -1.042967439}};
constexpr double after_module_2[2][4] = {
    {0.01745715141, -0.3126262708, -0.5361993600, -0.8663013665},
    {0.01746414416, -0.3126089573, -0.5361711383, -0.8662627935}};
// Equal to the last element after module 2: the later modules of a run leave that value in element
// 3.
constexpr double end_element_3[2] = {-0.8663013665, -0.8662627935};
// With scale 0.499975 and divisor 2, in_1 becomes 0.499975 * 2 = 0.99995, in_2 becomes 0.499975 *
// 1.99995 = 0.99992500125, and half their sum is 0.999937500625.
constexpr double pair_step_of_ones[2] = {0.999937500625, 0.9999374747};

// Row index into the {double, single} tables above.
constexpr int build = single_precision ? 1 : 0;

// %e prints one digit before the point, so the precision is one less than the significant digits
// asked for. Comparing such texts rounds both sides alike and shows readable numbers on a failure.
std::string digits(double value, int significant)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.*e", significant - 1, value);
    return text;
}

// The reference to an array of exactly four keeps the length in the type, so a pointer or another
// size does not compile. Widening a float to double is exact, so the digits are those of the
// stored value.
template <typename T>
std::vector<std::string> ten_digits(const T (&values)[4])
{
    std::vector<std::string> text;
    for (const T v : values)
        text.push_back(digits(static_cast<double>(v), 10));
    return text;
}

// Unlike ==, this tells -0.0 from 0.0 and lets a NaN equal itself.
template <typename T>
bool same_bits(const T& a, const T& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Whatever a run finds in the state, it must set before reading.
void scramble_state()
{
    // A NaN spreads through arithmetic, so an element read before it is set spoils the results
    // that depend on it.
    for (mix_real& e : mix_array)
        e = std::numeric_limits<mix_real>::quiet_NaN();
    mix_scale = std::numeric_limits<mix_real>::infinity();
    mix_divisor = 0;
    // None of the three selectors is a valid index into the four elements.
    sel_1 = -7;
    sel_2 = 1000;
    sel_3 = 42;
}

// The constants are set by mix_kernel; a complete run first gives every
// module what it reads, then the modules run again one by one.
class Modules : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Scrambling first keeps the state left by an earlier test from standing in for something
        // that mix_kernel must set.
        scramble_state();
        mix_kernel();
    }
};

TEST_F(Modules, ArrayModulesGiveTheDocumentedValues)
{
    // module_2 carries on from the elements that module_1 leaves, so the order of the two calls
    // matters.
    module_1();
    EXPECT_EQ(ten_digits(mix_array), ten_digits(after_module_1[build]));
    module_2();
    EXPECT_EQ(ten_digits(mix_array), ten_digits(after_module_2[build]));
}

TEST_F(Modules, ArrayPassWorksOnItsParameter)
{
    module_1();
    mix_real elems[4];
    std::memcpy(elems, mix_array, sizeof elems);
    const std::vector<std::string> untouched = ten_digits(mix_array);
    // As many calls as module_2 makes, here on a copy. The copy must reach module_2's values while
    // mix_array stays as it was, which fails if array_pass touches the global array instead of its
    // argument.
    for (int pass = 0; pass < 1400; ++pass)
        array_pass(elems);
    EXPECT_EQ(ten_digits(elems), ten_digits(after_module_2[build]));
    EXPECT_EQ(ten_digits(mix_array), untouched);
}

TEST_F(Modules, IntegerModulesEndOnTheirFixedPoints)
{
    module_1();
    module_2();
    mix_real before[4];
    std::memcpy(before, mix_array, sizeof before);

    // A loop entered with 5 would go 3, 0, 1 in its first pass and end on 0 after 34500 passes.
    // Ending on 1 therefore needs module_3 to set its own starting value.
    sel_1 = 5;
    module_3();
    EXPECT_EQ(sel_1, 1);  // 0 after odd passes, 1 after even ones

    // 1, 2, 3 reproduce themselves: 1 * (2 - 1) * (3 - 2) = 1, 3 * 2 - (3 - 1) * 2 = 2 and (3 - 2)
    // * (2 + 1) = 3. The stores go to elements 3 - 2 and 2 - 2, so elements 2 and 3 must keep
    // their bits.
    module_4();
    EXPECT_EQ(sel_1, 1);
    EXPECT_EQ(sel_2, 2);
    EXPECT_EQ(sel_3, 3);
    EXPECT_TRUE(same_bits(mix_array[0], mix_real(6.0)));
    EXPECT_TRUE(same_bits(mix_array[1], mix_real(6.0)));
    EXPECT_TRUE(same_bits(mix_array[2], before[2]));
    EXPECT_TRUE(same_bits(mix_array[3], before[3]));
}

TEST(PairStep, OfOnesStoresTheDocumentedValue)
{
    // Run for its constants: this test has no fixture, and pair_step reads mix_scale and
    // mix_divisor.
    mix_kernel();
    mix_real out = std::numeric_limits<mix_real>::quiet_NaN();
    pair_step(1.0, 1.0, out);
    const int significant = single_precision ? 10 : 12;
    EXPECT_EQ(digits(static_cast<double>(out), significant), digits(pair_step_of_ones[build], significant));
}

// Exact cases with chosen constants. The second keeps 2^-30 only while the
// inputs and the intermediate values stay in double.
TEST(PairStep, UsesEachNewValueAndRoundsOnlyItsOutput)
{
    struct pair_case {
        double scale, divisor, in_1, in_2, out;
    };
    // In the first case a stale in_1 would give in_2 = 3 and a result of 3 instead of 2.75. In the
    // second, in_1 = 0.5 + 2^-30 and in_2 = -0.5 + 2^-30 add up to 2^-29, where float inputs would
    // give 0. The third shows a real division by mix_divisor.
    const pair_case cases[] = {
        {0.5, 2.0, 4.0, 2.0, 2.75},  // in_1 = 3, in_2 = 2.5
        {1.0, 1.0, 1.5 + std::ldexp(1.0, -30), -1.0, std::ldexp(1.0, -29)},
        {0.5, 0.0, 1.0, 1.0, std::numeric_limits<double>::infinity()},
    };
    for (const pair_case& c : cases) {
        // These constants stay changed after the test, so a test that needs the usual ones runs
        // mix_kernel first.
        mix_scale = static_cast<mix_real>(c.scale);
        mix_divisor = static_cast<mix_real>(c.divisor);
        // A marker that shows whether pair_step writes to the global array.
        mix_array[0] = 9.0;
        mix_real out = 0;
        pair_step(c.in_1, c.in_2, out);
        EXPECT_EQ(out, static_cast<mix_real>(c.out)) << c.in_1 << ", " << c.in_2;
        EXPECT_EQ(mix_array[0], 9.0);
    }
}

TEST(ShuffleElements, MovesElementsBitForBit)
{
    const mix_real nan_with_payload = [] {
        // An unsigned integer as wide as mix_real, so that the memcpy fills the value completely.
        auto bits = std::numeric_limits<std::conditional_t<single_precision, std::uint32_t, std::uint64_t>>::max();
        bits = bits >> 1;  // positive, every payload bit set
        mix_real value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }();
    const mix_real a = -0.0;
    const mix_real b = nan_with_payload;
    const mix_real c = std::numeric_limits<mix_real>::denorm_min();
    const mix_real w = 7.0;
    struct shuffle_case {
        int32_t sel_1, sel_2, sel_3;
        mix_real before[4], after[4];
    };
    // The moves run in order, each seeing the one before: element sel_1 takes sel_2's, sel_2 takes
    // sel_3's, sel_3 takes sel_1's new value. With 1, 2, 3, {w, a, b, c} becomes {w, b, c, b}; a
    // is lost. The other cases use element 0 and repeated selectors.
    const shuffle_case cases[] = {
        {1, 2, 3, {w, a, b, c}, {w, b, c, b}},
        {3, 0, 2, {a, b, c, w}, {c, b, a, a}},
        {2, 2, 0, {a, b, c, w}, {a, b, a, w}},
    };
    for (const shuffle_case& s : cases) {
        sel_1 = s.sel_1;
        sel_2 = s.sel_2;
        sel_3 = s.sel_3;
        std::memcpy(mix_array, s.before, sizeof mix_array);
        shuffle_elements();
        EXPECT_EQ(std::memcmp(mix_array, s.after, sizeof mix_array), 0)
            << "selectors " << s.sel_1 << ", " << s.sel_2 << ", " << s.sel_3;
        EXPECT_EQ(sel_1, s.sel_1);
        EXPECT_EQ(sel_2, s.sel_2);
        EXPECT_EQ(sel_3, s.sel_3);
    }
}

TEST(ShuffleElements, ModuleSevenAlternatesAndEndsOnAnEvenPass)
{
    mix_kernel();
    const mix_real x = mix_array[3];
    // The 2.0 of the start is overwritten in the first pass; after that, 3 and x only trade
    // places.
    const mix_real odd[4] = {1.0, 3.0, x, 3.0};
    const mix_real even[4] = {1.0, x, 3.0, x};
    const mix_real start[4] = {1.0, 2.0, 3.0, x};
    std::memcpy(mix_array, start, sizeof mix_array);
    sel_1 = 1;
    sel_2 = 2;
    sel_3 = 3;
    shuffle_elements();
    EXPECT_EQ(std::memcmp(mix_array, odd, sizeof mix_array), 0);
    shuffle_elements();
    EXPECT_EQ(std::memcmp(mix_array, even, sizeof mix_array), 0);

    // Two passes restore the even pattern, and module 7 makes 61600, an even number; an odd count
    // would end on the other pattern.
    module_7();
    EXPECT_EQ(std::memcmp(mix_array, even, sizeof mix_array), 0);
}

TEST(MixKernel, EndsInTheKnownStateFromAnyStart)
{
    scramble_state();
    mix_kernel();
    EXPECT_TRUE(end_state_is_known());
    EXPECT_EQ(sel_1, 2);
    EXPECT_EQ(sel_2, 3);
    EXPECT_EQ(sel_3, 3);
    EXPECT_EQ(mix_array[0], 1.0);
    EXPECT_EQ(mix_array[2], 3.0);
    EXPECT_EQ(digits(static_cast<double>(mix_array[3]), 10), digits(end_element_3[build], 10));
    EXPECT_TRUE(same_bits(mix_array[1], mix_array[3]));
    EXPECT_EQ(mix_scale, static_cast<mix_real>(0.499975));
    EXPECT_EQ(mix_divisor, 2.0);

    // The second run starts from the first one's end state instead of the scrambled one.
    mix_kernel();
    EXPECT_TRUE(end_state_is_known());
}

// Checks the stored table itself against the documented digits without running the kernel, so a
// wrong table cannot pass merely by matching a wrong run.
TEST(KnownAnswers, AgreeWithTheDocumentedValues)
{
    EXPECT_EQ(digits(static_cast<double>(known_end_state.array[3]), 10), digits(end_element_3[build], 10));
    EXPECT_TRUE(same_bits(known_end_state.array[1], known_end_state.array[3]));
    EXPECT_EQ(known_end_state.array[0], 1.0);
    EXPECT_EQ(known_end_state.array[2], 3.0);
    EXPECT_EQ(known_end_state.scale, static_cast<mix_real>(0.499975));
    EXPECT_EQ(known_end_state.divisor, 2.0);
}

TEST(KnownAnswers, AnyDifferenceFailsTheCheck)
{
    // Each entry alters one member, down to a single step of the last bit or a sign, so a
    // comparison with a tolerance would fail here.
    const std::vector<void (*)(mix_state&)> changes = {
        [](mix_state& s) { s.array[0] = std::nextafter(s.array[0], mix_real(10)); },
        [](mix_state& s) { s.array[3] = std::numeric_limits<mix_real>::quiet_NaN(); },
        [](mix_state& s) { s.scale = static_cast<mix_real>(0.5); },
        [](mix_state& s) { s.divisor = -s.divisor; },
        [](mix_state& s) { s.sel_2 = 2; },
    };
    EXPECT_TRUE(same_state(known_end_state, known_end_state));
    for (std::size_t i = 0; i < changes.size(); ++i) {
        mix_state changed = known_end_state;
        changes[i](changed);
        EXPECT_FALSE(same_state(changed, known_end_state)) << "change " << i;
    }
    mix_kernel();
    EXPECT_EQ(end_state_differences(), "");
    mix_array[2] = std::nextafter(mix_array[2], mix_real(10));
    sel_3 = 1;
    EXPECT_FALSE(end_state_is_known());
    const std::string differences = end_state_differences();
    // rfind from position 0 can match only at the very start, so the array element must be
    // reported first, with enough digits to differ from 3.
    EXPECT_EQ(differences.rfind("mix_array[2] is 3.0000", 0), 0u) << differences;
    EXPECT_NE(differences.find(" instead of 3; sel_3 is 1 instead of 3"), std::string::npos) << differences;
}

#if FLINT_SINGLE
// Two ways to get the single-precision build wrong, modelled on the side:
// evaluating in float throughout, and rounding the new element 0 before the
// second statement uses it. Both must miss the documented values.
enum class fault { float_throughout, rounded_first };

// divide selects module 2's form, in which the last statement divides by 2 instead of multiplying
// by 0.499975.
void faulty_statements(fault f, float (&e)[4], bool divide)
{
    const float s = 0.499975f;
    const float d = 2.0f;
    if (f == fault::float_throughout) {
        e[0] = (((e[0] + e[1]) + e[2]) - e[3]) * s;
        e[1] = (((e[0] + e[1]) - e[2]) + e[3]) * s;
        e[2] = (((e[0] - e[1]) + e[2]) + e[3]) * s;
        e[3] = divide ? (((e[1] - e[0]) + e[2]) + e[3]) / d : (((e[1] - e[0]) + e[2]) + e[3]) * s;
        return;
    }
    // Widening the first operand makes the whole left-to-right sum double; only the store rounds
    // to float, and the next statement reads that rounded element.
    e[0] = static_cast<float>((((static_cast<double>(e[0]) + e[1]) + e[2]) - e[3]) * s);
    e[1] = static_cast<float>((((static_cast<double>(e[0]) + e[1]) - e[2]) + e[3]) * s);
    e[2] = static_cast<float>((((static_cast<double>(e[0]) - e[1]) + e[2]) + e[3]) * s);
    const double sum = ((static_cast<double>(e[1]) - e[0]) + e[2]) + e[3];
    e[3] = static_cast<float>(divide ? sum / d : sum * s);
}

TEST(SinglePrecision, FaultyEvaluationsMissTheDocumentedValues)
{
    for (const fault f : {fault::float_throughout, fault::rounded_first}) {
        float e[4] = {1.0f, -1.0f, -1.0f, -1.0f};
        for (int pass = 0; pass < 1200; ++pass)
            faulty_statements(f, e, false);
        EXPECT_NE(ten_digits(e), ten_digits(after_module_1[build]));
        // Each of module 2's 1400 calls of array_pass makes 6 passes over the statements; the loop
        // continues from the faulty module 1 result.
        for (int pass = 0; pass < 1400 * 6; ++pass)
            faulty_statements(f, e, true);
        EXPECT_NE(ten_digits(e), ten_digits(after_module_2[build]));
        // The vectors above differ as soon as one element does; this requires element 3, the one
        // that reaches the end state, to be wrong too.
        EXPECT_NE(digits(e[3], 10), digits(end_element_3[build], 10));
    }
}
#endif

}  // namespace
