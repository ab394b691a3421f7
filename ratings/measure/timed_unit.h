#pragma once

#include "workload.h"

#include <chrono>

// One unit of work as every mode times it: prepared outside the time, then
// exactly the calls of run between two readings of the clock.
struct timed_unit {
    std::chrono::steady_clock::time_point begin, end;
    double seconds() const { return std::chrono::duration<double>(end - begin).count(); }
};

inline timed_unit time_one_unit(const workload_hooks& hooks)
{
    hooks.prepare();
    const std::chrono::steady_clock::time_point begin = std::chrono::steady_clock::now();
    hooks.run();
    const std::chrono::steady_clock::time_point end = std::chrono::steady_clock::now();
    return {begin, end};
}
