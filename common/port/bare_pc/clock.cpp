#include "bench_clock.h"

#include "pc.h"

namespace {

// Taken by a static initialiser, after start_up.cpp has started the timer.
const std::uint32_t start_reading = pc::ticks();

}  // namespace

// In 32-bit arithmetic, which wraps as the hosted port's count does.
std::uint32_t bench_clock_ticks()
{
    return pc::ticks() - start_reading;
}
