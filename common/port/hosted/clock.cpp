#include "bench_clock.h"

#include "hosted_clock.h"

namespace {

// A monotonic source has no midnight, no daylight-saving jump and no clock
// adjustment to correct for.
using source = std::chrono::steady_clock;

const source::time_point start_reading = source::now();

}  // namespace

std::uint32_t hosted::hundredths_in(std::chrono::nanoseconds elapsed)
{
    const auto ticks = std::chrono::duration_cast<std::chrono::duration<std::int64_t, std::centi>>(elapsed);
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ticks.count()));
}

std::uint32_t bench_clock_ticks()
{
    return hosted::hundredths_in(std::chrono::duration_cast<std::chrono::nanoseconds>(source::now() - start_reading));
}
