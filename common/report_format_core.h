#pragma once

#include "format_directive.h"
#include "ieee_arithmetic.h"

#include <cstdarg>
#include <cstddef>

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
// the floating ones). Anything else ("%Lf", "%qd", "%g", "%p", a "*" width,
// ...) is an unsupported directive; see report_unsupported_directive in
// format_directive.h.

// The core: formats into buffer, writing at most size bytes including the
// terminating NUL (nothing when size is 0), and returns the length of the
// whole text, as vsnprintf does. An unsupported directive is copied as
// written, and in a debug build (NDEBUG not defined) ends the program
// through report_format_rejected.
std::size_t report_format_to(char* buffer, std::size_t size, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;
std::size_t report_vformat_to(char* buffer, std::size_t size, const char* format, std::va_list args);

// Ends the program with a message on standard error naming the directive at
// format + offset (see port.h).
[[noreturn]] void report_format_rejected(const char* format, int offset);
