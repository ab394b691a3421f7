#pragma once

// What every port provides. A port is a directory common/port/<name>/,
// chosen by the CMake variable SYNTHBENCH_PORT; every port holds the same
// files for the same parts of this contract:
//
//   CMakeLists.txt    adds the port's sources to the common targets
//                     (common_report, common_clock, common_x87_precision)
//                     and sets the global property
//                     SYNTHBENCH_PORT_CAPABILITIES (below)
//   clock.cpp         bench_clock_ticks (bench_clock.h): whole hundredths of
//                     a second of a monotonic clock since start-up,
//                     truncated, as a 32-bit count that wraps
//   output.cpp        the functions below: standard output and its
//                     failures, the error line, and the end of a program
//                     that report_format_rejected stops
//   start_up.cpp      the start-up and the end of a program (below)
//   x87_precision.cpp before main, on the x87 unit: the control word
//                     x87_control_word (x87_precision.h); in an object of
//                     its own, so that a test can leave it out. A port
//                     without a C library uses the shared one in
//                     common/port/freestanding/.
//
// Start-up, in this order: whatever the platform needs before anything is
// printed or timed (a bare PC's screen, serial port and timer); round to
// nearest with every floating-point exception masked, and the x87 control
// word; then the static initialisers, which may read the clock (its start
// reading is one) and must find it running; then main.
//
// The end: main's result, or the status given to exit, is the program's
// exit status, 0 for success and 1 for a failure (report_finish's result);
// stop() ends with 1. Nothing runs at exit: report_finish has written
// everything. Where the platform has no process (a bare PC), the end is
// shown on the output and given where the platform can take it.
//
// A port without a C library includes common/port/freestanding/: the C and
// C++ runtime routines the programs use (strcmp, strlen, memcpy, memmove,
// memset, floor, the nothrow operator new of the integer benchmark's two
// records), the walk over the static initialisers, and the x87 set-up.
//
// SYNTHBENCH_PORT_CAPABILITIES tells the tests what a port's programs can
// be put through, so that no test names a port:
//
//   streams   the programs are processes with standard streams, run by the
//             toolchain's emulator: arguments, input, a closed or full
//             standard output, a pipe closed early (tests/static_x86/ and
//             the hosted tests)
//   c_library the C and C++ libraries are there: GoogleTest's tests, and
//             the programs linked with a scripted clock
//   kernels   the programs are multiboot kernels whose one output is a
//             serial line, booted by QEMU's system emulator
//             (tests/bare_pc/); the build makes a boot floppy of them
//
// A port may hold more (the system calls of a port without a C library, a
// PC's devices). Everything else in common/ is the same on every port: the
// formatter, and report_print's rules over these functions (a line of at
// most report_line_limit bytes, the first failure remembered and named
// once by report_finish, report_format_rejected's message).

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
