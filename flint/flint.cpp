// The floating-point mix benchmark: times one run of mix_kernel and prints a
// one-line result table and a rating in KFlints per second.
//
// Build-time choices: FLINT_SINGLE (working type, with the code and name of
// the result line) and FLINT_LABEL (the processor named in the banner).

#include "bench_clock.h"
#include "mix_kernel.h"
#include "report_output.h"

#include <cstdint>
#include <cstdlib>

#ifndef FLINT_LABEL
#error "FLINT_LABEL must name the processor of the banner"
#endif

namespace {

using std::int32_t;

#if FLINT_SINGLE
constexpr const char* benchmark_code = "FS";
constexpr const char* benchmark_name = "Flintmark(single)";
#else
constexpr const char* benchmark_code = "FD";
constexpr const char* benchmark_name = "Flintmark (double)";
#endif

// iterations is printed only: the kernel's pass counts are fixed.
//
// The clock is monotonic, so the unsigned difference of two readings is the
// elapsed count, also when the count wrapped in between, and it is never
// negative. Read as signed, a count from 2^31 on would print a negative,
// malformed time field.
std::uint32_t run_benchmark(const char* code, const char* name, int32_t iterations, void (*function)())
{
    report_print("%4s %-22s  %6d  ", code, name, iterations);
    const std::uint32_t start_ticks = bench_clock_ticks();
    function();
    const std::uint32_t end_ticks = bench_clock_ticks();
    const std::uint32_t hundredths = end_ticks - start_ticks;
    // At most 42949672 whole seconds: both fields fit an int32_t.
    report_print("%4d.%02d secs\n", static_cast<int32_t>(hundredths / 100), static_cast<int32_t>(hundredths % 100));
    return hundredths;
}

}  // namespace

int main()
{
    report_print("Flintmark/2 for " FLINT_LABEL "\n\n");
    report_print("Code Benchmark               Iters     Time\n");
    report_print("--------------------------- -------  -------\n");
    const std::uint32_t hundredths = run_benchmark(benchmark_code, benchmark_name, 100, FLINT_NAMESPACE::mix_kernel);
    if (hundredths != 0) {
        const auto rating = static_cast<int32_t>(10000.0 / (hundredths / 100.0));
        report_print("  (%d KFlints/sec).\n", rating);
    }
    std::exit(report_finish());
}
