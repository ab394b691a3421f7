// Checks the platform layer of the static 32-bit build where the programs
// run: the string routines, floor, the record arena, the clock, the x87
// control word at start-up, the formatter core against the same table as
// the hosted tests, and the output of an overlong print. Prints each failure
// and ends with status 1 if any.

#include "bench_clock.h"
#include "report_format_core.h"
#include "report_format_cases.h"
#include "report_output.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

namespace {

int failures = 0;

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

void check_clock()
{
    const std::uint32_t first = bench_clock_ticks();
    // Counted from start-up: far below ten seconds, however busy the machine.
    check(first < 1000, "the clock counts from start-up");
    std::uint32_t previous = first;
    bool monotonic = true;
    std::uint32_t reading = first;
    for (long i = 0; i < 50000000 && reading == first; ++i) {
        reading = bench_clock_ticks();
        monotonic = monotonic && reading >= previous;
        previous = reading;
    }
    check(reading != first, "the clock advances");
    check(monotonic, "the clock never goes back");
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

}  // namespace

int main()
{
    check_x87_start_up();
    check_strings();
    check_floor();
    check_arena();
    check_clock();
    check_formatter();
    report_print("%d failures\n", failures);
    // Last, as it ends the report: text longer than the output's line buffer
    // is a failed write (report_finish names it on standard error).
    report_print("%1100d\n", 1);
    if (report_finish() != 1) {
        report_error_line("FAILED: a print longer than the line buffer passed as written\n");
        return 1;
    }
    return failures == 0 ? 0 : 1;
}
