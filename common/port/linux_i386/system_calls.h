#pragma once

// The few Linux system calls the programs need on 32-bit x86 without a C
// library, made through int $0x80, which every i386 kernel has (sysenter
// and the vDSO need a Pentium Pro or later). Each returns the kernel's
// result: a non-negative value, or minus the error number.

#include <cstddef>
#include <cstdint>

namespace linux_i386 {

// The i386 system call numbers, unchanged since Linux 2.6.
constexpr long write_call = 4;
constexpr long exit_group_call = 252;
constexpr long clock_gettime_call = 265;  // with a 32-bit time_t; clock_gettime64 (403) needs 5.1

constexpr int clock_monotonic = 1;
constexpr long error_interrupted = 4;  // EINTR

struct timespec32 {
    std::int32_t seconds;
    std::int32_t nanoseconds;
};

// The clock's arithmetic (clock.cpp): the whole hundredths of a second from
// start to now, truncated, in 32-bit arithmetic that wraps as the hosted
// port's count does.
std::uint32_t hundredths_between(const timespec32& start, const timespec32& now);

inline long system_call(long number, long first, long second, long third)
{
    long result;
    __asm__ volatile("int $0x80"
                     : "=a"(result)
                     : "0"(number), "b"(first), "c"(second), "d"(third)
                     : "memory");
    return result;
}

inline long write(int descriptor, const char* bytes, std::size_t count)
{
    return system_call(write_call, descriptor, reinterpret_cast<long>(bytes), static_cast<long>(count));
}

[[noreturn]] inline void exit_group(int status)
{
    for (;;)
        system_call(exit_group_call, status, 0, 0);
}

inline long clock_gettime(int clock, timespec32& reading)
{
    return system_call(clock_gettime_call, clock, reinterpret_cast<long>(&reading), 0);
}

// Writes all of bytes, resuming after a partial write or an interrupted
// call. Returns 0, or minus the error number of the failed write.
inline long write_all(int descriptor, const char* bytes, std::size_t count)
{
    while (count > 0) {
        const long written = write(descriptor, bytes, count);
        if (written == -error_interrupted)
            continue;
        if (written < 0)
            return written;
        if (written == 0)
            return -5;  // EIO: the kernel took nothing and named no error
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
    return 0;
}

}  // namespace linux_i386
