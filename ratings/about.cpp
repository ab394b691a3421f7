/*
 * Answers the two options that need no measuring, and supplies the build's identity as text for
 * them and for the reports. answer_about_options looks for --version first and then --help, prints
 * through stdio and lets finish_output turn the state of standard output into the exit status. The
 * version and the kernel flags are macros set by the build, with a fallback when they are not
 * defined.
 */
#include "about.h"

#include "run_options.h"

#include <benchmark/benchmark.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#ifndef RATINGS_VERSION
#define RATINGS_VERSION "unknown"
#endif
#ifndef RATINGS_KERNEL_FLAGS
#define RATINGS_KERNEL_FLAGS "unknown"
#endif

namespace {

// The runner's own part of --help; %d and %g are its default repetitions
// and minimum time.
const char runner_help[] =
    "Usage: ratings [--help] [--version] [--copies=N|all] [Google Benchmark options]\n"
    "\n"
    "Rates this processor with the suite's workloads: the dense solve in double\n"
    "and single precision, the 100000 passes of the integer benchmark, and the\n"
    "floating-point mix kernel in double and single precision. Each workload's\n"
    "last result is checked against its known outcome; a wrong one is shown as\n"
    "invalid and has no rating.\n"
    "\n"
    "Options of ratings:\n"
    "  --help       this text, then Google Benchmark's options\n"
    "  --version    the version, the compiler and the flags of the kernels\n"
    "  --copies=N   N copies of every workload at once, each a process pinned to a\n"
    "               CPU of its own (N from 1 to the CPUs this process may use, or\n"
    "               all), rated as the machine's throughput; 1 is the usual run\n"
    "\n"
    "Defaults that differ from Google Benchmark's (give the option to change them):\n"
    "  --benchmark_repetitions=%d --benchmark_min_time=%g\n"
    "  --benchmark_enable_random_interleaving=true\n"
    "--benchmark_filter matches the workloads' names, --benchmark_list_tests\n"
    "lists them. Without --benchmark_format, or with console, the results are\n"
    "one table in the suite's units; json and csv are Google Benchmark's own\n"
    "formats, with each workload's rating and interval as the aggregates\n"
    "rating, rating_low and rating_high.\n"
    "\n"
    "Exit status: 0 when every workload computed its known result; 1 when one\n"
    "did not, or the results could not be written; 2 for a refused option or a\n"
    "filter that matches no workload.\n"
    "\n"
    "Google Benchmark's options, which ratings passes on:\n";

// Matches whole arguments, so --help=x is not taken for --help; the search starts at 1 to pass
// over the program's name.
bool given(int argc, char** argv, const char* option)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], option) == 0)
            return true;
    return false;
}

// Google Benchmark's help is printed with stdio, so the whole text is.
int finish_output()
{
    // The results of the printf calls are not looked at, so a failed write shows up here: fflush
    // sends what is still buffered, and ferror remembers an earlier failure.
    if (std::fflush(stdout) == 0 && !std::ferror(stdout))
        return 0;
    // Kept before the fprintf below, which may change errno itself.
    const int error = errno;
    std::fprintf(stderr, "error: the text could not be written to standard output: %s\n",
                 error ? std::strerror(error) : "write error");
    return 1;
}

}  // namespace

const char* project_version()
{
    return RATINGS_VERSION;
}

// Clang defines __GNUC__ as well, so it has to be tested first or it would be named as g++.
std::string compiler_name()
{
#if defined(__clang__)
    // __clang_version__ may end in a blank.
    std::string name = "clang++ " __clang_version__;
    return name.substr(0, name.find_last_not_of(' ') + 1);
#elif defined(__GNUC__)
    return "g++ " __VERSION__;
#elif defined(_MSC_VER)
    return "MSVC " + std::to_string(_MSC_VER);
#else
    return "unknown compiler";
#endif
}

const char* kernel_flags()
{
    return RATINGS_KERNEL_FLAGS;
}

int answer_about_options(int argc, char** argv)
{
    // Cleared so that finish_output does not explain a failed write with an error left by earlier
    // code.
    errno = 0;
    if (given(argc, argv, "--version")) {
        std::printf("ratings (synthbench) %s\nCompiler:     %s\nKernel flags: %s\n", project_version(),
                    compiler_name().c_str(), kernel_flags());
        return finish_output();
    }
    if (given(argc, argv, "--help")) {
        // runner_help is the format string here: its %d and %g take these two values in this
        // order, and a literal percent sign in it would have to be doubled.
        std::printf(runner_help, default_repetitions, default_min_time);
        benchmark::PrintDefaultHelp();
        return finish_output();
    }
    return -1;
}

void add_version_context()
{
    benchmark::AddCustomContext("version", project_version());
}
