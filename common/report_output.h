#pragma once

#include "ieee_arithmetic.h"
#include "report_format_core.h"

#include <cstddef>

// Every report line goes to standard output through report_print. A write
// that fails is remembered, not reported at once: a program still runs to its
// end, and report_finish tells whether the report reached its destination.
// After the first failure nothing more is written, and a later print that
// could be written does not make the report whole again. A print whose text
// is longer than report_line_limit bytes is a failed write, with nothing of
// it written: no port can then pass part of a line as the whole.
constexpr std::size_t report_line_limit = 1023;

void report_print(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// Every call of report_print is checked where it is written: its format
// must be a constant expression (a literal, or a constexpr pointer to one),
// and a directive that the formatter does not implement stops the
// compilation. The check costs nothing at run time. (The function itself
// is defined as (report_print), which this macro leaves alone.)
template <int unsupported_offset>
constexpr bool report_format_is_implemented()
{
    static_assert(unsupported_offset < 0, "the report format has a directive that the formatter does not implement");
    return true;
}
#define report_print_format_(format, ...) format
#define report_print(...)                                                                                         \
    (static_cast<void>(report_format_is_implemented<report_unsupported_directive(                                \
                           report_print_format_(__VA_ARGS__, 0))>()),                                            \
     report_print(__VA_ARGS__))

// Flushes standard output. Returns 0 when every write succeeded; otherwise
// prints one line naming the failure to standard error and returns 1. The
// result is meant as the program's exit status.
int report_finish();

// Writes one line (text ending in a line feed) to standard error at once,
// for a program that must stop before its report.
void report_error_line(const char* line);
