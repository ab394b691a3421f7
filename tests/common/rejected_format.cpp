// Compiled by the tests, never linked: each REJECTED_FORMAT must stop the
// compilation at the report_print call, and the accepted one must not.

#include "report_output.h"

void print_the_case()
{
#if defined(REJECTED_FORMAT)
    report_print(REJECTED_FORMAT, 1, 2.0);
#else
    report_print("%11.2f%5d|%-22s|%llu\n", 2.0, 1, "FD", 3ULL);
#endif
}
