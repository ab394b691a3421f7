#include "bench_clock.h"

#include "linux_i386_syscalls.h"

namespace {

// The monotonic clock, as the hosted build's steady_clock reads it: no
// midnight, no daylight-saving jump, no clock adjustment.
linux_i386::timespec32 read_monotonic()
{
    linux_i386::timespec32 reading{0, 0};
    linux_i386::clock_gettime(linux_i386::clock_monotonic, reading);
    return reading;
}

const linux_i386::timespec32 start_reading = read_monotonic();

}  // namespace

std::uint32_t bench_clock_ticks()
{
    const linux_i386::timespec32 now = read_monotonic();
    // Whole hundredths of the elapsed time, truncated, in 32-bit arithmetic
    // that wraps as the hosted clock's count does.
    auto seconds = static_cast<std::uint32_t>(now.seconds) - static_cast<std::uint32_t>(start_reading.seconds);
    std::int32_t nanoseconds = now.nanoseconds - start_reading.nanoseconds;
    if (nanoseconds < 0) {
        nanoseconds += 1000000000;
        seconds -= 1;
    }
    return seconds * 100u + static_cast<std::uint32_t>(nanoseconds / 10000000);
}
