#pragma once

#include "ieee_arithmetic.h"

#include <cstdarg>
#include <cstddef>
#if !SYNTHBENCH_WITHOUT_C_LIBRARY
#include <string>
#endif

// printf-style formatting with the report number rules:
//  - "%e" exponents carry a sign and at least three digits (1.5e-014);
//  - a zero never carries a minus sign, also when a negative value rounds to
//    zero at the requested precision;
//  - infinity and NaN print as "inf" and "nan" (with "-" when the sign bit is
//    set), padded to the field width, ignoring the precision;
//  - the decimal digits of "%f" and "%e" come from scaling the value by a
//    power of ten in double precision and rounding half away from zero.
// Every conversion is done here, with no help from the C runtime, so the
// digits are the same on every platform, hosted or not. Implemented: "%%",
// "%d", "%i", "%u", "%x", "%X", "%o", "%c", "%s", "%f", "%F", "%e", "%E"
// with the flags "-+ 0#", a decimal width and precision, and the length
// modifiers hh, h, l, ll, j, z and t on the integer conversions (l also on
// the floating ones). Anything else ("%Lf", "%g", "%p", a "*" width, ...) is
// an unsupported directive; see report_unsupported_directive.

// The core: formats into buffer, writing at most size bytes including the
// terminating NUL (nothing when size is 0), and returns the length of the
// whole text, as vsnprintf does. An unsupported directive is copied as
// written, and in a debug build (NDEBUG not defined) ends the program with
// a message on standard error.
std::size_t report_format_to(char* buffer, std::size_t size, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;
std::size_t report_vformat_to(char* buffer, std::size_t size, const char* format, std::va_list args);

// Ends the program with a message on standard error naming the directive at
// format + offset. The core calls it, in a debug build, for a directive it
// does not implement; each platform layer defines it.
[[noreturn]] void report_format_rejected(const char* format, int offset);

// The offset of the first directive in format that the formatter does not
// implement, or -1 when it implements them all. Usable in a constant
// expression, so a format written at a call site can be checked there:
//   static_assert(report_unsupported_directive("%6.1f \n") < 0);
constexpr int report_unsupported_directive(const char* format);

#if !SYNTHBENCH_WITHOUT_C_LIBRARY
// The hosted interface: the same text as a std::string, from the core.
std::string report_format(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
std::string report_vformat(const char* format, std::va_list args);
#endif

// Where a directive ends and whether the formatter implements it. Shared by
// the constant-expression check and the formatter itself, so the two agree.
struct report_directive_scan {
    int length;      // characters from '%' up to and including the conversion
    bool supported;
};

constexpr report_directive_scan report_scan_directive(const char* directive)
{
    int i = 1;
    if (directive[i] == '%')
        return {2, true};
    while (directive[i] == '-' || directive[i] == '+' || directive[i] == ' ' || directive[i] == '0' ||
           directive[i] == '#')
        ++i;
    bool supported = true;
    if (directive[i] == '*') {
        supported = false;
        ++i;
    }
    while (directive[i] >= '0' && directive[i] <= '9')
        ++i;
    if (directive[i] == '$')  // a positional argument
        return {i + 1, false};
    if (directive[i] == '.') {
        ++i;
        if (directive[i] == '*') {
            supported = false;
            ++i;
        }
        while (directive[i] >= '0' && directive[i] <= '9')
            ++i;
    }
    const int modifier_start = i;
    while (directive[i] == 'h' || directive[i] == 'l' || directive[i] == 'j' || directive[i] == 'z' ||
           directive[i] == 't' || directive[i] == 'L' || directive[i] == 'q')
        ++i;
    const int modifier_length = i - modifier_start;
    const char m0 = modifier_length > 0 ? directive[modifier_start] : '\0';
    const char m1 = modifier_length > 1 ? directive[modifier_start + 1] : '\0';
    const bool no_modifier = modifier_length == 0;
    const bool integer_modifier =
        no_modifier || (modifier_length == 1 && (m0 == 'h' || m0 == 'l' || m0 == 'j' || m0 == 'z' || m0 == 't')) ||
        (modifier_length == 2 && ((m0 == 'h' && m1 == 'h') || (m0 == 'l' && m1 == 'l')));
    const char conversion = directive[i];
    if (conversion == '\0')
        return {i, false};
    switch (conversion) {
    case 'd':
    case 'i':
    case 'u':
    case 'x':
    case 'X':
    case 'o':
        supported = supported && integer_modifier;
        break;
    case 'f':
    case 'F':
    case 'e':
    case 'E':
        supported = supported && (no_modifier || (modifier_length == 1 && m0 == 'l'));
        break;
    case 'c':
    case 's':
        supported = supported && no_modifier;
        break;
    default:
        supported = false;
        break;
    }
    return {i + 1, supported};
}

constexpr int report_unsupported_directive(const char* format)
{
    for (int i = 0; format[i] != '\0';) {
        if (format[i] != '%') {
            ++i;
            continue;
        }
        const report_directive_scan scan = report_scan_directive(format + i);
        if (!scan.supported)
            return i;
        i += scan.length;
    }
    return -1;
}
