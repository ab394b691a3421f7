#include "bench_clock.h"

#include "system_calls.h"

namespace {

// The monotonic clock, as the hosted port's steady_clock reads it: no
// midnight, no daylight-saving jump, no clock adjustment.
linux_i386::timespec32 read_monotonic()
{
    linux_i386::timespec32 reading{0, 0};
    linux_i386::clock_gettime(linux_i386::clock_monotonic, reading);
    return reading;
}

const linux_i386::timespec32 start_reading = read_monotonic();

}  // namespace

std::uint32_t linux_i386::hundredths_between(const timespec32& start, const timespec32& now)
{
    auto seconds = static_cast<std::uint32_t>(now.seconds) - static_cast<std::uint32_t>(start.seconds);
    std::int32_t nanoseconds = now.nanoseconds - start.nanoseconds;
    if (nanoseconds < 0) {
        nanoseconds += 1000000000;
        seconds -= 1;
    }
    return seconds * 100u + static_cast<std::uint32_t>(nanoseconds / 10000000);
}

std::uint32_t bench_clock_ticks()
{
    return linux_i386::hundredths_between(start_reading, read_monotonic());
}
