#pragma once

#include "ieee_arithmetic.h"

// Every report line goes to standard output through report_print. A write
// that fails is remembered, not reported at once: a program still runs to its
// end, and report_finish tells whether the report reached its destination.
void report_print(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// Flushes standard output. Returns 0 when every write succeeded; otherwise
// prints one line naming the failure to standard error and returns 1. The
// result is meant as the program's exit status.
int report_finish();
