/*
 * Splits the command line between the runner and Google Benchmark. read_run_options walks the
 * arguments once: the filter and the listing stay in run_options, and the rest goes into
 * benchmark_args behind the runner's defaults. The check functions return an empty string or a
 * sentence of refusal, and the first refusal ends the walk, so options is complete only after an
 * empty answer. choose_workloads turns a filter into pointers to workloads and answers in the same
 * way.
 */
#include "run_options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>

namespace {

// The value of --name=value in argument, or nullptr when it is another flag.
const char* value_of(const char* argument, const char* name)
{
    const std::size_t length = std::strlen(name);
    // The '=' must follow the name directly, so --benchmark_out does not take
    // --benchmark_out_format=csv, whose next character is '_'. Reading argument[length] stays
    // within the string because the first length characters have matched.
    if (std::strncmp(argument, name, length) != 0 || argument[length] != '=')
        return nullptr;
    return argument + length + 1;
}

bool is_flag(const char* argument, const char* name)
{
    return std::strcmp(argument, name) == 0 || value_of(argument, name) != nullptr;
}

std::string quoted(const std::string& text)
{
    return "'" + text + "'";
}

std::string check_seconds(const char* name, const char* text)
{
    char* end = nullptr;
    errno = 0;
    const double seconds = std::strtod(text, &end);
    // strtod leaves end at the first character it cannot use, so 5s is refused at the s. An empty
    // text needs its own test, since end then points at the closing null too. errno catches values
    // out of range, and isfinite the words inf and nan, which strtod accepts.
    if (*text == '\0' || *end != '\0' || errno != 0 || !std::isfinite(seconds))
        return std::string(name) + " needs a number of seconds, not " + quoted(text);
    if (seconds < 0)
        return std::string(name) + " cannot be negative: " + text;
    return {};
}

std::string check_repetitions(const char* text)
{
    char* end = nullptr;
    errno = 0;
    const long count = std::strtol(text, &end, 10);
    // strtol stops at the e of 1e3, so only plain digits with an optional sign get through.
    if (*text == '\0' || *end != '\0' || errno != 0)
        return std::string("--benchmark_repetitions needs a whole number, not ") + quoted(text);
    if (count < 2)
        return std::string("--benchmark_repetitions must be at least 2, since a rating and its interval come "
                           "from the spread of repetitions, not ") +
               text;
    return {};
}

std::string check_format(const char* name, const char* text)
{
    const std::string format = text;
    if (format == "console" || format == "json" || format == "csv")
        return {};
    return std::string(name) + " must be console, json or csv, not " + quoted(format);
}

}  // namespace

std::string read_run_options(int argc, char** argv, run_options& options)
{
    // benchmark_args keeps plain pointers into these strings after the function returns, so they
    // are static. to_string writes six decimals: 0.02 becomes 0.020000.
    static std::string repetitions = "--benchmark_repetitions=" + std::to_string(default_repetitions);
    static std::string min_time = "--benchmark_min_time=" + std::to_string(default_min_time);
    static char interleaving[] = "--benchmark_enable_random_interleaving=true";
    options.benchmark_args = {argv[0], &repetitions[0], &min_time[0], interleaving};
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        const char* value = nullptr;
        std::string problem;
        if ((value = value_of(argument, "--benchmark_filter")) != nullptr) {
            options.filter = value;
            continue;
        }
        if (is_flag(argument, "--benchmark_list_tests")) {
            value = value_of(argument, "--benchmark_list_tests");
            // The bare flag counts as true.
            const std::string answer = value == nullptr ? "true" : value;
            if (answer != "true" && answer != "false")
                return "--benchmark_list_tests must be true or false, not " + quoted(answer);
            options.list_workloads = answer == "true";
            continue;
        }
        if ((value = value_of(argument, "--benchmark_repetitions")) != nullptr)
            problem = check_repetitions(value);
        else if ((value = value_of(argument, "--benchmark_min_time")) != nullptr)
            problem = check_seconds("--benchmark_min_time", value);
        else if ((value = value_of(argument, "--benchmark_min_warmup_time")) != nullptr)
            problem = check_seconds("--benchmark_min_warmup_time", value);
        else if ((value = value_of(argument, "--benchmark_format")) != nullptr) {
            problem = check_format("--benchmark_format", value);
            options.format = value;
        } else if ((value = value_of(argument, "--benchmark_out_format")) != nullptr) {
            problem = check_format("--benchmark_out_format", value);
            options.out_format = value;
        } else if ((value = value_of(argument, "--benchmark_out")) != nullptr) {
            if (*value == '\0')
                problem = "--benchmark_out needs a file name";
            options.out_file = value;
        }
        if (!problem.empty())
            return problem;
        // Flags not known here go on unchecked, for Google Benchmark to judge.
        options.benchmark_args.push_back(argv[i]);
    }
    options.benchmark_args.push_back(nullptr);
    return {};
}

// chosen receives pointers into workloads, which must outlive them and not be resized meanwhile.
std::string choose_workloads(const std::string& filter, const std::vector<workload>& workloads,
                             std::vector<const workload*>& chosen)
{
    chosen.clear();
    // A lone dot matches every name that has a character, and it keeps pattern[0] meaningful for
    // an empty filter.
    std::string pattern = filter.empty() || filter == "all" ? "." : filter;
    const bool negative = pattern[0] == '-';
    if (negative)
        pattern.erase(0, 1);
    try {
        const std::regex expression(pattern, std::regex::extended);
        // A name is kept when being found differs from negative: with -dense, dense_solve/double
        // is found and left out, while integer_passes is not found and kept.
        for (const workload& w : workloads)
            if (std::regex_search(w.name, expression) != negative)
                chosen.push_back(&w);
    } catch (const std::regex_error&) {
        return "the filter " + quoted(filter) + " is not a valid regular expression";
    }
    if (chosen.empty()) {
        std::string names;
        for (const workload& w : workloads)
            names += std::string(names.empty() ? "" : ", ") + w.name;
        return "no workload matches the filter " + quoted(filter) + "; the workloads are " + names;
    }
    return {};
}
