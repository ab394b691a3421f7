#pragma once

#include "ieee_arithmetic.h"

#include <cstdarg>
#include <string>

// printf-style formatting with the report number rules:
//  - "%e" exponents carry a sign and at least three digits (1.5e-014);
//  - a zero never carries a minus sign, also when a negative value rounds to
//    zero at the requested precision;
//  - infinity and NaN print as "inf" and "nan" (with "-" when the sign bit is
//    set), padded to the field width, ignoring the precision;
//  - the decimal digits of "%f" and "%e" come from scaling the value by a
//    power of ten in double precision and rounding half away from zero.
// The floating-point conversions are done here, independent of the C
// runtime; "%d", "%u", "%c", "%s" (with flags, width, precision and the
// usual length modifiers) are handed to it unchanged.
std::string report_format(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

std::string report_vformat(const char* format, std::va_list args);
