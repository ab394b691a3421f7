#pragma once

#include <chrono>
#include <cstdint>

namespace hosted {

// The clock's arithmetic (clock.cpp): the whole hundredths of a second in a
// time elapsed on the monotonic clock, truncated, modulo 2^32 as the count
// of bench_clock_ticks wraps.
std::uint32_t hundredths_in(std::chrono::nanoseconds elapsed);

}  // namespace hosted
