// The hosted platform's clock and report output, through their public
// functions.

#include "bench_clock.h"
#include "hosted_clock.h"
#include "report_output.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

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

// The clock's arithmetic on times elapsed: whole hundredths, truncated, and
// wrapping as the count does. A clock that rounds (0.999 s to 100 ticks) or
// counts thousandths gives other counts.
TEST(BenchClock, CountsWholeHundredthsTruncated)
{
    using std::chrono::nanoseconds;
    const struct {
        nanoseconds elapsed;
        std::uint32_t hundredths;
    } cases[] = {
        {nanoseconds(0), 0},
        {nanoseconds(1), 0},
        {nanoseconds(9999999), 0},
        {nanoseconds(10000000), 1},
        {std::chrono::milliseconds(999), 99},
        {nanoseconds(999999999), 99},
        {std::chrono::seconds(1), 100},
        {std::chrono::milliseconds(1995), 199},
        {std::chrono::seconds(1000), 100000},
        // 2^32 hundredths and five more: about 497 days.
        {nanoseconds((std::int64_t{1} << 32) * 10000000 + 50000000), 5},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hosted::hundredths_in(c.elapsed), c.hundredths) << c.elapsed.count() << " ns";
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

// One print of a run: a line of length bytes (x's and a line feed) sent to
// destination, or to the capture file when that is nullptr.
struct print_step {
    const char* destination;
    std::size_t length;
};

// Runs in a death test's child: makes each print with an unbuffered
// standard output, then exits as a program does.
[[noreturn]] void make_prints(const std::string& capture, const std::vector<print_step>& steps)
{
    std::fflush(stdout);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    for (const print_step& step : steps) {
        const int fd = open(step.destination != nullptr ? step.destination : capture.c_str(), O_WRONLY | O_APPEND);
        dup2(fd, STDOUT_FILENO);
        close(fd);
        report_print("%s\n", std::string(step.length - 1, 'x').c_str());
    }
    std::exit(report_finish());
}

std::string line_of(std::size_t length)
{
    return std::string(length - 1, 'x') + "\n";
}

// A line of up to report_line_limit bytes is written whole; a longer one is
// a failed write of which nothing is written, never a part passed as the
// whole. After the first failure nothing more is written, and a print that
// could be written does not make the report whole again.
TEST(ReportOutput, KeepsTheLineLimitAndTheFirstFailure)
{
    const std::string too_long = "^error: the report could not be written to standard output: a line longer than "
                                 "the 1023 bytes of the line buffer\n$";
    const std::string no_space =
        std::string("^error: the report could not be written to standard output: ") + std::strerror(ENOSPC) + "\n$";
    const struct {
        const char* name;
        std::vector<print_step> steps;
        int status;
        std::string error;
        std::string captured;
    } cases[] = {
        {"exactly the limit", {{nullptr, report_line_limit}}, 0, "^$", line_of(report_line_limit)},
        {"one byte more", {{nullptr, report_line_limit + 1}}, 1, too_long, ""},
        {"a line after the one too long", {{nullptr, 3}, {nullptr, report_line_limit + 1}, {nullptr, 3}}, 1, too_long,
         line_of(3)},
        {"a line after a failed write", {{"/dev/full", 3}, {nullptr, 3}}, 1, no_space, ""},
    };
    const std::string capture = ::testing::TempDir() + "report_output_capture.txt";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream{capture, std::ios::trunc};
        EXPECT_EXIT(make_prints(capture, c.steps), ::testing::ExitedWithCode(c.status), c.error);
        std::ifstream in(capture, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.captured);
    }
    std::remove(capture.c_str());
}

}  // namespace
