#pragma once

#include "report_format_core.h"

#include <cstdarg>
#include <string>

// The formatter for code that has the C++ library: the same text as
// report_format_to gives, as a std::string of any length.
std::string report_format(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
std::string report_vformat(const char* format, std::va_list args);
