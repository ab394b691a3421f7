// Checks the bare-PC port where its programs run: the x87 control word that
// the start-up left, and the timer's count (it starts at main, advances,
// and wraps in 32 bits). Each check is printed; main's result, 1 if any
// failed, is the status that the debug-exit port reports.

#include "bench_clock.h"
#include "report_output.h"

#include <cstdint>

extern "C" volatile std::uint32_t synthbench_ticks;

namespace {

int failures = 0;

void check(bool passed, const char* what)
{
    report_print("%s: %s\n", passed ? "ok" : "FAILED", what);
    if (!passed)
        ++failures;
}

void check_x87_start_up()
{
    unsigned short word = 0;
    __asm__ volatile("fnstcw %0" : "=m"(word));
    check(word == 0x027F, "the x87 control word is 0x027F: 53-bit precision, nearest, exceptions masked");
}

// Waits, boundedly, for the count to reach a tick.
bool wait_for_tick(std::uint32_t tick)
{
    for (unsigned long poll = 0; poll < 100000000ul; ++poll) {
        if (bench_clock_ticks() >= tick)
            return true;
    }
    return false;
}

void check_clock()
{
    check(bench_clock_ticks() < 2, "the clock starts near zero at main");
    check(wait_for_tick(5), "the timer's interrupt advances the clock");

    // The count as the handler keeps it, set just below a wrap of 32 bits.
    __asm__ volatile("cli");
    const std::uint32_t start = synthbench_ticks - bench_clock_ticks();
    synthbench_ticks = start - 2;
    const std::uint32_t before_wrap = bench_clock_ticks();
    synthbench_ticks = start + 3;
    const std::uint32_t after_wrap = bench_clock_ticks();
    __asm__ volatile("sti");
    check(before_wrap == 0xFFFFFFFEu && after_wrap == 3u, "the count wraps in 32-bit arithmetic");
}

}  // namespace

int main()
{
    check_x87_start_up();
    check_clock();
    report_print("%d failures\n", failures);
    const int finished = report_finish();
    return failures != 0 ? 1 : finished;
}
