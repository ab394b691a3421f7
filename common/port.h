#pragma once

// What every port provides. A port is a directory common/port/<name>/,
// chosen by the CMake variable SYNTHBENCH_PORT; every port holds the same
// files for the same parts of this contract:
//
//   CMakeLists.txt    adds the port's sources to the common targets
//                     (common_report, common_clock, common_x87_precision)
//   clock.cpp         bench_clock_ticks (bench_clock.h): whole hundredths of
//                     a second of a monotonic clock since start-up,
//                     truncated, as a 32-bit count that wraps
//   output.cpp        the functions below: standard output and its
//                     failures, the error line, and the end of a program
//                     that report_format_rejected stops
//   start_up.cpp      before main: round to nearest, every floating-point
//                     exception masked, and the static initialisers run
//   x87_precision.cpp before main, on the x87 unit: the control word
//                     x87_control_word (x87_precision.h); in an object of
//                     its own, so that a test can leave it out
//
// A port may hold more (the system calls and C runtime pieces of a port
// without a C library). Everything else in common/ is the same on every
// port: the formatter, and report_print's rules over these functions (a
// line of at most report_line_limit bytes, the first failure remembered
// and named once by report_finish, report_format_rejected's message).

#include <cstddef>

namespace port {

// Results of the output functions: written, or an error number of the
// system (as errno holds it), or unnamed_error when it named none.
constexpr int written = 0;
constexpr int unnamed_error = -1;

// Writes the bytes to standard output, or keeps them in a buffer that
// flush_output writes.
int write_output(const char* bytes, std::size_t count);
int flush_output();

// The C library's wording of a system error number ("Bad file descriptor"),
// or nullptr for one that the port cannot name.
const char* error_text(int error);

// Writes the bytes to standard error at once. A failure is not reported:
// there is nowhere left to report it.
void write_error(const char* bytes, std::size_t count);

// Ends the program at once with a status that tells of a failure.
[[noreturn]] void stop();

}  // namespace port
