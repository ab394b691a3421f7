// The hosted platform's clock and report output, through their public
// functions.

#include "bench_clock.h"
#include "report_output.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The ticks counted across a sleep agree, to a tick, with the time that the
// standard library's monotonic clock measures around them: a clock of
// milliseconds or seconds would not.
TEST(BenchClock, CountsHundredthsOfASecond)
{
    using std::chrono::steady_clock;
    const auto hundredths = [](steady_clock::duration d) { return std::chrono::duration<double, std::centi>(d).count(); };
    const auto outer_start = steady_clock::now();
    const std::uint32_t start = bench_clock_ticks();
    const auto inner_start = steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto inner_end = steady_clock::now();
    const std::uint32_t end = bench_clock_ticks();
    const auto outer_end = steady_clock::now();

    const double ticks = end - start;
    EXPECT_GE(ticks, std::floor(hundredths(inner_end - inner_start)) - 1);
    EXPECT_LE(ticks, std::ceil(hundredths(outer_end - outer_start)) + 1);
}

// Runs in a death test's child: writes one report line, then sends another
// to a standard output that cannot take it, with the given buffering, and
// exits as a program does.
[[noreturn]] void write_report_to(const char* destination, int buffering)
{
    std::fflush(stdout);
    const int null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, STDOUT_FILENO);
    close(null_fd);
    std::setvbuf(stdout, nullptr, buffering, BUFSIZ);
    report_print("%s\n", "a line that is written");
    std::fflush(stdout);
    if (destination == nullptr) {
        close(STDOUT_FILENO);
    } else {
        const int fd = open(destination, O_WRONLY);
        dup2(fd, STDOUT_FILENO);
        close(fd);
    }
    report_print("%s\n", "a line that is not");
    std::exit(report_finish());
}

// A write that fails at once (line-buffered or unbuffered) or at the final
// flush (fully buffered) is reported with the system's reason, also in the
// middle of a report.
TEST(ReportOutput, AFailedWriteNamesItsReasonInEveryBufferingMode)
{
    struct failure {
        const char* destination;  // nullptr: standard output closed
        int error;
    };
    for (const failure f : {failure{"/dev/full", ENOSPC}, failure{nullptr, EBADF}}) {
        const std::string message =
            std::string("^error: the report could not be written to standard output: ") + std::strerror(f.error) + "\n$";
        for (const int buffering : {_IOFBF, _IOLBF, _IONBF}) {
            SCOPED_TRACE(std::string(f.destination ? f.destination : "closed") + ", buffering mode " +
                         std::to_string(buffering));
            EXPECT_EXIT(write_report_to(f.destination, buffering), ::testing::ExitedWithCode(1), message);
        }
    }
}

}  // namespace
