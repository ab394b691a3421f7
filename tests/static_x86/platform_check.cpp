// Checks the port of the static 32-bit build where the programs run: the
// string routines, floor, the record arena, the clock, the x87 control word
// at start-up, the formatter core against the same table as the hosted
// tests, and report_print's line limit and first failure. Prints each
// failure and ends with status 1 if any.

#include "bench_clock.h"
#include "report_format_cases.h"
#include "report_format_core.h"
#include "report_output.h"
#include "system_calls.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

namespace {

int failures = 0;

// The system calls that only this check needs.
constexpr long read_call = 3;
constexpr long close_call = 6;
constexpr long dup_call = 41;
constexpr long pipe_call = 42;
constexpr long dup2_call = 63;

void check(bool passed, const char* what)
{
    if (!passed) {
        report_print("FAILED: %s\n", what);
        ++failures;
    }
}

// Called through volatile pointers, so the compiler cannot fold or expand
// them with its builtins: each check reaches the platform's own function.
int (*volatile compare_strings)(const char*, const char*) = std::strcmp;
std::size_t (*volatile string_length)(const char*) = std::strlen;
void* (*volatile copy_bytes)(void*, const void*, std::size_t) = std::memcpy;
void* (*volatile move_bytes)(void*, const void*, std::size_t) = std::memmove;
void* (*volatile set_bytes)(void*, int, std::size_t) = std::memset;
double (*volatile round_down)(double) = std::floor;

int sign_of(int value)
{
    return (value > 0) - (value < 0);
}

void check_strings()
{
    const struct {
        const char* left;
        const char* right;
        int sign;
    } comparisons[] = {
        {"", "", 0},
        {"a", "", 1},
        {"", "a", -1},
        {"abc", "abc", 0},
        {"abc", "abd", -1},
        {"abd", "abc", 1},
        {"ab", "abc", -1},
        {"abc", "ab", 1},
        {"\x80", "\x7f", 1},  // bytes compare as unsigned char
        {"KORVELANE PROGRAM, 1'ST STRING", "KORVELANE PROGRAM, 2'ND STRING", -1},
        {"KORVELANE PROGRAM, 2'ND STRING", "KORVELANE PROGRAM, 1'ST STRING", 1},
    };
    for (const auto& c : comparisons) {
        if (sign_of(compare_strings(c.left, c.right)) != c.sign) {
            report_print("FAILED: strcmp(\"%s\", \"%s\") has sign %d\n", c.left, c.right,
                         sign_of(compare_strings(c.left, c.right)));
            ++failures;
        }
    }
    check(string_length("") == 0 && string_length("KORVELANE PROGRAM, SOME STRING") == 30, "strlen");

    char bytes[40];
    check(set_bytes(bytes, 'x', sizeof bytes) == bytes, "memset returns its destination");
    bool all_set = true;
    for (char b : bytes)
        all_set = all_set && b == 'x';
    check(all_set, "memset fills every byte");
    check(copy_bytes(bytes + 2, "KORVELANE PROGRAM, SOME STRING", 31) == bytes + 2, "memcpy returns its destination");
    check(std::strcmp(bytes + 2, "KORVELANE PROGRAM, SOME STRING") == 0 && bytes[1] == 'x' && bytes[33] == 'x',
          "memcpy copies exactly its count");
    move_bytes(bytes + 4, bytes + 2, 31);  // overlapping, forwards
    check(std::strcmp(bytes + 4, "KORVELANE PROGRAM, SOME STRING") == 0, "memmove to a higher address");
    move_bytes(bytes, bytes + 4, 31);  // overlapping, backwards
    check(std::strcmp(bytes, "KORVELANE PROGRAM, SOME STRING") == 0, "memmove to a lower address");
}

void check_floor()
{
    const struct {
        double value;
        double expected;
    } cases[] = {
        {2.5, 2.0},
        {-2.5, -3.0},
        {0.3, 0.0},
        {-0.3, -1.0},
        {-1.0, -1.0},
        {123456789.99, 123456789.0},
        {-4503599627370495.5, -4503599627370496.0},
        {4503599627370497.0, 4503599627370497.0},
        {1e300, 1e300},
        {-1e300, -1e300},
        {__builtin_inf(), __builtin_inf()},
    };
    for (const auto& c : cases) {
        const double result = round_down(c.value);
        if (result != c.expected) {
            report_print("FAILED: floor(%.1f) gave %.1f\n", c.value, result);
            ++failures;
        }
    }
    check(std::signbit(round_down(-0.0)) && round_down(-0.0) == 0.0, "floor keeps the sign of a zero");
    const double not_a_number = round_down(__builtin_nan(""));
    check(not_a_number != not_a_number, "floor of a NaN is a NaN");
}

void check_arena()
{
    void* first = ::operator new(40, std::nothrow);
    void* second = ::operator new(40, std::nothrow);
    check(first != nullptr && second != nullptr, "two records fit in the arena");
    const auto a = reinterpret_cast<std::uintptr_t>(first);
    const auto b = reinterpret_cast<std::uintptr_t>(second);
    check(a % 16 == 0 && b % 16 == 0, "records are aligned to 16 bytes");
    check(b >= a + 40 || a >= b + 40, "records do not overlap");
    check(::operator new(1u << 20, std::nothrow) == nullptr, "an allocation beyond the arena fails with null");
    volatile std::size_t wrapping_size = static_cast<std::size_t>(-8);
    check(::operator new(wrapping_size, std::nothrow) == nullptr, "a size that wraps fails with null");
}

// The clock's arithmetic on readings of the monotonic clock: whole
// hundredths, truncated, across the borrow of a second and the wrap of the
// seconds. A clock of thousandths, one that rounds up, or one that forgets
// the borrow (a second too many for part of every second) gives other counts.
void check_clock_arithmetic()
{
    const struct {
        linux_i386::timespec32 start;
        linux_i386::timespec32 now;
        std::uint32_t hundredths;
    } cases[] = {
        {{0, 0}, {0, 0}, 0},
        {{0, 0}, {0, 1}, 0},
        {{0, 0}, {0, 9999999}, 0},
        {{0, 0}, {0, 10000000}, 1},
        {{3, 0}, {3, 999999999}, 99},
        {{0, 0}, {1, 0}, 100},
        {{5, 990000000}, {6, 0}, 1},
        {{5, 995000000}, {6, 4999999}, 0},
        {{5, 500000000}, {7, 499999999}, 199},
        {{12, 250000000}, {1012, 250000000}, 100000},
        {{2147483647, 0}, {-2147483647 - 1, 10000000}, 101},
    };
    for (const auto& c : cases) {
        const std::uint32_t hundredths = linux_i386::hundredths_between(c.start, c.now);
        if (hundredths != c.hundredths) {
            report_print("FAILED: from %ld.%09ld s to %ld.%09ld s the clock counts %lu, not %lu\n",
                         static_cast<long>(c.start.seconds), static_cast<long>(c.start.nanoseconds),
                         static_cast<long>(c.now.seconds), static_cast<long>(c.now.nanoseconds),
                         static_cast<unsigned long>(hundredths), static_cast<unsigned long>(c.hundredths));
            ++failures;
        }
    }
}

// Nanoseconds of the monotonic clock, read as the port's clock reads it.
std::int64_t monotonic_nanoseconds()
{
    linux_i386::timespec32 reading{0, 0};
    linux_i386::clock_gettime(linux_i386::clock_monotonic, reading);
    return static_cast<std::int64_t>(reading.seconds) * 1000000000 + reading.nanoseconds;
}

// For a little over a second, so that every reading of the nanoseconds
// within a second is passed: each reading of the clock lies, to a tick,
// within the time that the monotonic clock measures around it and the first
// reading. Time the process is not running only widens the outer interval,
// so a busy machine cannot fail it.
void check_clock()
{
    const std::uint32_t first = bench_clock_ticks();
    // Counted from start-up: far below ten seconds, however busy the machine.
    check(first < 1000, "the clock counts from start-up");
    const std::int64_t outer_start = monotonic_nanoseconds();
    const std::uint32_t start = bench_clock_ticks();
    const std::int64_t inner_start = monotonic_nanoseconds();
    std::uint32_t previous = start;
    bool monotonic = true;
    bool within = true;
    for (std::int64_t inner_end = inner_start; inner_end - inner_start < 1100000000;) {
        inner_end = monotonic_nanoseconds();
        const std::uint32_t reading = bench_clock_ticks();
        const std::int64_t outer_end = monotonic_nanoseconds();
        // In double: the port has no 64-bit division routine.
        const double ticks = reading - start;
        within = within && ticks > static_cast<double>(inner_end - inner_start) / 1e7 - 2 &&
                 ticks < static_cast<double>(outer_end - outer_start) / 1e7 + 2;
        monotonic = monotonic && reading >= previous;
        previous = reading;
    }
    check(previous != start, "the clock advances");
    check(monotonic, "the clock never goes back");
    check(within, "the clock counts the hundredths of a second that pass");
}

void check_x87_start_up()
{
    unsigned short word = 0;
    __asm__ volatile("fnstcw %0" : "=m"(word));
    check(word == 0x027F, "the x87 control word is 0x027F: 53-bit precision, nearest, exceptions masked");
    // 1 + 2^-53 is a tie at 53 bits, rounded to even 1; 64 bits keep it.
    volatile double one = 1.0;
    volatile double half_ulp = 1.0 / 9007199254740992.0;
    check((one + half_ulp) - one == 0.0, "double arithmetic rounds to 53 bits");
    volatile double zero = 0.0;
    check(one / zero > 1e308, "division by zero gives infinity, without a trap");
}

void check_formatter()
{
    char text[512];
    for (const auto& c : report_format_cases::floating_cases) {
        report_format_to(text, sizeof text, c.format, c.value);
        if (std::strcmp(text, c.expected) != 0) {
            report_print("FAILED: \"%s\" gave \"%s\", not \"%s\"\n", c.format, text, c.expected);
            ++failures;
        }
    }
    report_format_to(text, sizeof text, "%llu|%d|%lld|%5d|%-4s|%c", 18446744073709551615ULL, -2147483647 - 1,
                     -9223372036854775807LL - 1, 201, "FD", 'A');
    check(std::strcmp(text, "18446744073709551615|-2147483648|-9223372036854775808|  201|FD  |A") == 0,
          "integer conversions of every width");
}

// Standard output or error, sent to a pipe while a check runs.
struct capture {
    int descriptor;
    int saved;
    int read_end;
};

capture start_capture(int descriptor)
{
    int ends[2] = {-1, -1};
    linux_i386::system_call(pipe_call, reinterpret_cast<long>(ends), 0, 0);
    const int saved = static_cast<int>(linux_i386::system_call(dup_call, descriptor, 0, 0));
    linux_i386::system_call(dup2_call, ends[1], descriptor, 0);
    linux_i386::system_call(close_call, ends[1], 0, 0);
    return {descriptor, saved, ends[0]};
}

// Restores the descriptor, which closes the pipe's last write end, and
// returns the number of bytes that came through, stored in text.
std::size_t end_capture(const capture& c, char* text, std::size_t size)
{
    linux_i386::system_call(dup2_call, c.saved, c.descriptor, 0);
    linux_i386::system_call(close_call, c.saved, 0, 0);
    std::size_t length = 0;
    for (long got = 1; got > 0 && length < size;) {
        got = linux_i386::system_call(read_call, c.read_end, reinterpret_cast<long>(text + length),
                                      static_cast<long>(size - length));
        if (got > 0)
            length += static_cast<std::size_t>(got);
    }
    linux_i386::system_call(close_call, c.read_end, 0, 0);
    return length;
}

// A line of length bytes: x's and a line feed.
const char* line_of(std::size_t length)
{
    static char line[report_line_limit + 2];
    set_bytes(line, 'x', length - 1);
    line[length - 1] = '\n';
    line[length] = '\0';
    return line;
}

bool captured_is(char* text, std::size_t length, const char* expected)
{
    text[length] = '\0';
    return length == string_length(expected) && compare_strings(text, expected) == 0;
}

// Last, as it leaves the report failed: its failures go to standard error.
// A line of report_line_limit bytes is written whole; one byte more is a
// failed write of which nothing is written; a later line that fits does not
// make the report whole again, and report_finish names the first failure.
int check_line_limit_and_first_failure()
{
    static char text[2 * report_line_limit];
    int output_failures = 0;
    const auto expect = [&output_failures](bool passed, const char* what) {
        if (!passed) {
            report_error_line(what);
            ++output_failures;
        }
    };
    capture out = start_capture(1);
    report_print("%s", line_of(report_line_limit));
    std::size_t length = end_capture(out, text, sizeof text - 1);
    expect(captured_is(text, length, line_of(report_line_limit)),
           "FAILED: a line of the limit's length is not written whole\n");

    out = start_capture(1);
    report_print("%s", line_of(report_line_limit + 1));
    report_print("%s", line_of(3));
    length = end_capture(out, text, sizeof text - 1);
    expect(length == 0, "FAILED: a print longer than the limit, or one after it, wrote something\n");

    const capture error = start_capture(2);
    const int status = report_finish();
    length = end_capture(error, text, sizeof text - 1);
    expect(status == 1, "FAILED: a print longer than the limit, then one that fits, passed as written\n");
    expect(captured_is(text, length,
                       "error: the report could not be written to standard output: a line longer than the 1023 "
                       "bytes of the line buffer\n"),
           "FAILED: report_finish does not name a line longer than the limit\n");
    return output_failures;
}

}  // namespace

int main()
{
    check_x87_start_up();
    check_strings();
    check_floor();
    check_arena();
    check_clock_arithmetic();
    check_clock();
    check_formatter();
    report_print("%d failures\n", failures);
    const int output_failures = check_line_limit_and_first_failure();
    return failures == 0 && output_failures == 0 ? 0 : 1;
}
