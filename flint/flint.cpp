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
int32_t run_benchmark(const char* code, const char* name, int32_t iterations, void (*function)())
{
    report_print("%4s %-22s  %6d  ", code, name, iterations);
    const std::uint32_t start_ticks = bench_clock_ticks();
    function();
    const std::uint32_t end_ticks = bench_clock_ticks();
    // Unsigned subtraction, so a count that wrapped in between still gives
    // the elapsed ticks.
    const auto hundredths = static_cast<int32_t>(end_ticks - start_ticks);
    report_print("%4d.%02d secs\n", hundredths / 100, hundredths % 100);
    return hundredths;
}

}  // namespace

int main()
{
    report_print("Flintmark/2 for " FLINT_LABEL "\n\n");
    report_print("Code Benchmark               Iters     Time\n");
    report_print("--------------------------- -------  -------\n");
    const int32_t hundredths = run_benchmark(benchmark_code, benchmark_name, 100, FLINT_NAMESPACE::mix_kernel);
    if (hundredths != 0) {
        const auto rating = static_cast<int32_t>(10000.0 / (hundredths / 100.0));
        report_print("  (%d KFlints/sec).\n", rating);
    }
    std::exit(report_finish());
}
