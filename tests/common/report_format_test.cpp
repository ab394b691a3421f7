#include "report_format.h"
#include "report_format_cases.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <sstream>
#include <string>

namespace report_format_cases {

void PrintTo(const floating_case& c, std::ostream* out)
{
    *out << '"' << c.format << "\" of " << c.value;
}

}  // namespace report_format_cases

namespace {

using namespace report_format_cases;

// A test name from the case itself, the same in every run: "%11.2f" of
// -0.004 is f11p2_of_minus0p004. The conversion letter comes first, the
// format's other characters are spelled out, and the value is written with
// the fewest digits that read back as the same double.
std::string case_name(const ::testing::TestParamInfo<floating_case>& info)
{
    std::string name;
    const auto spell = [&name](char c) {
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
            name += c;
        else if (c == '.')
            name += 'p';
        else if (c == '-')
            name += "minus";
        else if (c == '+')
            name += "plus";
        else if (c == ' ')
            name += "space";
        else if (c == '|')
            name += "_bar";
    };
    const std::string format = info.param.format;
    const std::size_t letter = format.find_first_of("efEF");
    name += format[letter];
    for (std::size_t i = 0; i < format.size(); ++i)
        if (i != letter && format[i] != '%')
            spell(format[i]);
    name += "_of_";
    const double value = info.param.value;
    if (std::isnan(value)) {
        name += std::signbit(value) ? "minus_nan" : "nan";
        return name;
    }
    std::string digits;
    for (int precision = 1; precision <= 17; ++precision) {
        std::ostringstream out;
        out.precision(precision);
        out << value;
        digits = out.str();
        if (std::strtod(digits.c_str(), nullptr) == value)
            break;
    }
    for (char c : digits)
        spell(c);
    return name;
}

class FloatingConversion : public ::testing::TestWithParam<floating_case> {};

// Both entry points: the hosted std::string layer and the core that formats
// into a caller's buffer must give the same text.
TEST_P(FloatingConversion, PrintsTheReportDigits)
{
    const floating_case& c = GetParam();
    EXPECT_EQ(report_format(c.format, c.value), c.expected);
    char buffer[512];
    const std::size_t length = report_format_to(buffer, sizeof buffer, c.format, c.value);
    EXPECT_EQ(length, std::strlen(c.expected));
    EXPECT_STREQ(buffer, c.expected);
}

INSTANTIATE_TEST_SUITE_P(ReportRules, FloatingConversion, ::testing::ValuesIn(floating_cases), case_name);

TEST(ReportFormat, PassesIntegerAndTextConversionsThrough)
{
    EXPECT_EQ(report_format("%d|%4d|%5d|%6d|%02d", -7, 12, 201, 100, 5), "-7|  12|  201|   100|05");
    EXPECT_EQ(report_format("%c%s|%4s|%-22s|", 'A', "bc", "FD", "Flintmark(single)"),
              "Abc|  FD|Flintmark(single)     |");
    EXPECT_EQ(report_format("%llu %u 100%%", 18446744073709551615ULL, 4000000000U), "18446744073709551615 4000000000 100%");
}

// A format that no compiler check sees, as a caller's variable would be.
std::string format_unchecked(const char* format, ...)
{
    std::va_list args;
    va_start(args, format);
    std::string text = report_vformat(format, args);
    va_end(args);
    return text;
}

std::string standard_printing_unchecked(const char* format, ...)
{
    char text[512];
    std::va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

template <typename... Arguments>
void expect_standard_printing(const char* format, Arguments... arguments)
{
    EXPECT_EQ(format_unchecked(format, arguments...), standard_printing_unchecked(format, arguments...)) << format;
}

TEST(ReportFormat, IntegerConversionsFollowStandardPrinting)
{
    // The C library's output is the reference; the formatter no longer uses it.
    char expected[128];
    std::snprintf(expected, sizeof expected, "%+d|% d|%-5d|%05d|%.3d|%.0d|%8.3d|%x|%#X|%#o|%o|%hhd|%hu|%lld|%zu|%jd",
                  5, 5, -5, -5, 7, 0, -7, 255u, 255u, 8u, 0u, static_cast<signed char>(-100), static_cast<unsigned short>(65000), -9223372036854775807LL - 1,
                  static_cast<std::size_t>(42), static_cast<std::intmax_t>(-1));
    EXPECT_EQ(report_format("%+d|% d|%-5d|%05d|%.3d|%.0d|%8.3d|%x|%#X|%#o|%o|%hhd|%hu|%lld|%zu|%jd", 5, 5, -5, -5,
                            7, 0, -7, 255u, 255u, 8u, 0u, static_cast<signed char>(-100), static_cast<unsigned short>(65000), -9223372036854775807LL - 1,
                            static_cast<std::size_t>(42), static_cast<std::intmax_t>(-1)),
              expected);
    EXPECT_EQ(report_format("%.2s|%-4c|%3c|%5.1s|", "abc", 'x', 'y', "zz"), "ab|x   |  y|    z|");
    // Each length modifier reads its own type: values that only the right
    // width shows, the narrow ones cut from an int as from a caller whose
    // format no compiler checks.
    expect_standard_printing("%hhd|%hhu|%hd|%hu|%ld|%lu|%lld|%llu|%jd|%ju|%zu|%zd|%td|%tu|%lx|%llo", 300, -1, 65537,
                             -1, LONG_MIN, ULONG_MAX, LLONG_MIN, ULLONG_MAX, INTMAX_MIN, UINTMAX_MAX, SIZE_MAX,
                             static_cast<std::ptrdiff_t>(PTRDIFF_MAX), PTRDIFF_MIN,
                             static_cast<std::size_t>(PTRDIFF_MAX), ULONG_MAX, ULLONG_MAX);
}

TEST(ReportFormat, CoreKeepsToTheCallersBuffer)
{
    const char* line = " times for array with leading dimension of  201\n";
    char small[8];
    std::memset(small, '#', sizeof small);
    // As vsnprintf: the whole length comes back, what fits is stored, NUL-terminated.
    EXPECT_EQ(report_format_to(small, 5, " times for array with leading dimension of%5d\n", 201), std::strlen(line));
    EXPECT_STREQ(small, " tim");
    EXPECT_EQ(small[5], '#');
    EXPECT_EQ(report_format_to(nullptr, 0, "%16.8e", 1.0), 16u);
    char exact[17];
    EXPECT_EQ(report_format_to(exact, sizeof exact, "%16.8e", 1.0), 16u);
    EXPECT_STREQ(exact, " 1.00000000e+000");
}

// The std::string layer formats into a first buffer of 256 bytes and again
// into one of the full size when the text does not fit: at each side of that
// edge every character is kept.
TEST(ReportFormat, TheTextLayerKeepsEveryCharacterOfALongText)
{
    const struct {
        const char* format;
        std::size_t width;
    } cases[] = {{"%255d", 255}, {"%256d", 256}, {"%257d", 257}, {"%300d", 300}};
    for (const auto& c : cases)
        EXPECT_EQ(report_format(c.format, 7), std::string(c.width - 1, ' ') + "7") << c.format;
    EXPECT_EQ(report_format("%300d|%.30f", 1, 0.5), std::string(299, ' ') + "1|0." + "5" + std::string(29, '0'));
}

// Every directive the formatter does not implement is found, at its offset,
// by the same scan that the formatter uses; a debug build stops on it.
struct unsupported_case {
    const char* format;
    int offset;
};

const unsupported_case unsupported_cases[] = {
    {"%Lf", 0},        {"x %g", 2},     {"%*d", 0},      {"%.*f", 0},     {"%1$d", 0},     {"%p", 0},
    {"%n", 0},         {"%a", 0},       {"%G", 0},       {"%lc", 0},      {"%ls", 0},      {"%hf", 0},
    {"%qd", 0},        {"%lld %Lf", 5}, {"100%", 3},     {"%5%", 0},      {"%hhhd", 0},    {"%llld", 0},
    {"%lhd", 0},       {"%1000000000d", 0}, {"%.1000000000f", 0}, {"%5", 0},
};

// One grammar for the check and the formatter: where each directive ends, and
// what it reads, L and q included as length modifiers (which take no
// conversion the formatter implements).
TEST(ReportFormat, ReadsEachDirectiveOnce)
{
    const struct {
        const char* directive;
        int length;
        length_modifier modifier;
        int width;
        int precision;
        char conversion;
        bool supported;
    } cases[] = {
        {"%%", 2, length_modifier::none, 0, -1, '%', true},
        {"%-+ 0#12.3f", 11, length_modifier::none, 12, 3, 'f', true},
        {"%.f", 3, length_modifier::none, 0, 0, 'f', true},
        {"%hhd", 4, length_modifier::hh, 0, -1, 'd', true},
        {"%hu", 3, length_modifier::h, 0, -1, 'u', true},
        {"%5lf", 4, length_modifier::l, 5, -1, 'f', true},
        {"%llx", 4, length_modifier::ll, 0, -1, 'x', true},
        {"%jd", 3, length_modifier::j, 0, -1, 'd', true},
        {"%zu", 3, length_modifier::z, 0, -1, 'u', true},
        {"%td", 3, length_modifier::t, 0, -1, 'd', true},
        {"%Lf|", 3, length_modifier::L, 0, -1, 'f', false},
        {"%qd|", 3, length_modifier::q, 0, -1, 'd', false},
        {"%hhhd", 5, length_modifier::other, 0, -1, 'd', false},
        {"%lc", 3, length_modifier::l, 0, -1, 'c', false},
        {"%99999999d", 10, length_modifier::none, 99999999, -1, 'd', true},
        {"%12$d", 4, length_modifier::none, 12, -1, 0, false},
        {"%8.", 3, length_modifier::none, 8, 0, 0, false},
    };
    for (const auto& c : cases) {
        const format_directive d = parse_format_directive(c.directive);
        EXPECT_EQ(d.length, c.length) << c.directive;
        EXPECT_EQ(d.modifier, c.modifier) << c.directive;
        EXPECT_EQ(d.width, c.width) << c.directive;
        EXPECT_EQ(d.precision, c.precision) << c.directive;
        EXPECT_EQ(d.conversion, c.conversion) << c.directive;
        EXPECT_EQ(d.supported, c.supported) << c.directive;
    }
    constexpr format_directive flags = parse_format_directive("%-+ 0#d");
    EXPECT_TRUE(flags.left_align && flags.plus_sign && flags.space_sign && flags.zero_pad && flags.alternate);
    constexpr format_directive plain = parse_format_directive("%d");
    EXPECT_FALSE(plain.left_align || plain.plus_sign || plain.space_sign || plain.zero_pad || plain.alternate);
}

static_assert(report_unsupported_directive("%11.2f%11.0f%16.8e%-22s%4s%02d%c%llu 100%%\n") < 0,
              "the report directives are all implemented");
static_assert(report_unsupported_directive("%Lf") == 0, "long double is not implemented");

TEST(ReportFormat, FindsEveryUnsupportedDirective)
{
    for (const unsupported_case& c : unsupported_cases)
        EXPECT_EQ(report_unsupported_directive(c.format), c.offset) << c.format;
    for (const char* format : {"%d", "%i", "%u", "%x", "%X", "%o", "%c", "%s", "%f", "%F", "%e", "%E", "%%",
                               "%lf", "%le", "%hhd", "%hd", "%ld", "%lld", "%jd", "%zu", "%td", "%-+ 0#12.3f"})
        EXPECT_EQ(report_unsupported_directive(format), -1) << format;
}

#if defined(NDEBUG)
TEST(ReportFormat, ShowsAnUnsupportedDirectiveAsWrittenInARelease)
{
    // From the unsupported directive on, nothing is converted: the arguments
    // after it can no longer be found.
    EXPECT_EQ(report_format("[%Lf]", 1.5L), "[%Lf]");
    EXPECT_EQ(report_format("%d %Lf %d", 1, 2.0L, 3), "1 %Lf %d");
    EXPECT_EQ(report_format("%d %qd %d", 1, 2LL, 3), "1 %qd %d");
    char buffer[16];
    EXPECT_EQ(report_format_to(buffer, sizeof buffer, "%*d|%d", 3, 4, 5), 6u);
    EXPECT_STREQ(buffer, "%*d|%d");
}
#else
TEST(ReportFormatDeathTest, StopsOnAnUnsupportedDirectiveInADebugBuild)
{
    for (const unsupported_case& c : unsupported_cases)
        EXPECT_DEATH(format_unchecked(c.format), "unsupported directive at offset " + std::to_string(c.offset)) << c.format;
}
#endif

TEST(ReportFormat, ReportLinesComeOutWhole)
{
    EXPECT_EQ(report_format("%11.2f%11.2f%11.2f%11.0f%11.2f%11.2f\n", 0.0, 0.0, 0.0, inf, 0.0, 0.0),
              "       0.00       0.00       0.00        inf       0.00       0.00\n");
    EXPECT_EQ(report_format("  %8.1f      %16.8e%16.8e\n", 2.3192184, 7.41628980e-14, -1.89848137e-14),
              "       2.3       7.41628980e-014-1.89848137e-014\n");
}

}  // namespace
