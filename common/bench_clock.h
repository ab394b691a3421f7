#pragma once

#include <cstdint>

// Elapsed time since start-up, in hundredths of a second (100 ticks per
// second). The start reading is taken before main runs, so a program's first
// reading is close to zero. The count wraps after about 497 days.
std::uint32_t bench_clock_ticks();
