/*
 * Turns the command line into option values or a refusal, passes Google Benchmark the flags it is
 * to see, and prints the help. parse_options takes the arguments in order through small readers,
 * which return an empty string or the text of the refusal, and stops at the first refusal. Rules
 * between options, and defaults that depend on other options, wait until the whole line has been
 * read. The outcome includes benchmark_flags, which pass_to_google_benchmark later gives to the
 * library; a flag that the library does not know is refused there.
 */
#include "options.h"

#include "renderers.h"

#include <benchmark/benchmark.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

// The value of --name=value in argument, or nullptr when it is another flag.
const char* value_of(const char* argument, const char* name)
{
    // The '=' must follow the name directly, so --benchmark_out_format=json is not taken for
    // --benchmark_out. Once the first length characters match, argument[length] is at worst the
    // closing null. The result points into argument and is an empty string, not nullptr, for
    // --name= with nothing after it.
    const std::size_t length = std::strlen(name);
    if (std::strncmp(argument, name, length) != 0 || argument[length] != '=')
        return nullptr;
    return argument + length + 1;
}

std::string quoted(const std::string& text)
{
    return "'" + text + "'";
}

// The shortest text that reads back as the same double.
std::string exact(double value)
{
    char text[64];
    // 0.5 is done at 6 digits. 0.1234567 becomes 0.123457 at 6, which reads back as another
    // number, and is right at 7. 17 significant digits are enough for any finite double, so the
    // loop needs no failure case.
    for (int digits = 6; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, value);
        if (std::strtod(text, nullptr) == value)
            break;
    }
    return text;
}

// A repetition of a workload lasts at least the minimum time, and a run has
// a repetition per workload for every one asked: beyond an hour a
// repetition, the default run would last weeks.
constexpr double most_seconds = 3600;
// Every repetition of every workload is kept until the report (docs/ratings.md
// says how much each takes): ten thousand bound it well below a machine's
// memory, a few more orders of magnitude would not.
constexpr long most_repetitions = 10000;

// why_bounded says why the time has an upper bound.
std::string read_seconds(const char* name, const char* text, const char* why_bounded, double& seconds)
{
    // strtod sets errno on a range error but does not clear it on success, so an old value has to
    // be wiped first. seconds is written even when the text is then refused.
    char* end = nullptr;
    errno = 0;
    seconds = std::strtod(text, &end);
    // Too small for a double: no time at all.
    if (errno == ERANGE && std::fabs(seconds) < 1) {
        seconds = 0;
        errno = 0;
    }
    // Catches an empty text, trailing characters as in 5s, and nan. NaN has to be stopped here,
    // because its comparisons with the bounds below are false and it would pass them both.
    if (*text == '\0' || *end != '\0' || std::isnan(seconds))
        return std::string(name) + " needs a number of seconds, not " + quoted(text);
    if (seconds < 0)
        return std::string(name) + " cannot be negative: " + text;
    // An ERANGE still set here means overflow, as for 1e999. The text inf sets no errno but is
    // larger than the bound, so it is refused here too.
    if (seconds > most_seconds || errno == ERANGE)
        return std::string(name) + " must be at most " + exact(most_seconds) + " seconds, since " + why_bounded +
               ", not " + text;
    return {};
}

// A repetition that is not timed for any time rates nothing.
std::string read_min_time(const char* text, double& seconds)
{
    std::string problem = read_seconds("--benchmark_min_time", text,
                                       "every repetition of every workload lasts at least that long", seconds);
    // A time too small for a double, such as 1e-400, has become 0 in read_seconds and is refused
    // here as well. The warm-up time calls read_seconds directly, since 0 is a valid warm-up.
    if (problem.empty() && seconds == 0)
        problem = std::string("--benchmark_min_time must be more than 0, since each repetition is timed for at "
                              "least that long, not ") + text;
    return problem;
}

// A decimal whole number; one too large to read is LONG_MAX, and is then
// refused as too large.
bool read_whole_number(const char* text, long& count)
{
    // Base 10 is fixed, so 010 is ten and 0x10 fails at the x. strtol skips leading spaces and
    // takes a sign, but the whole text must be used: 12a and an empty text give false. A number
    // below the range of long also gives false.
    char* end = nullptr;
    errno = 0;
    count = std::strtol(text, &end, 10);
    return *text != '\0' && *end == '\0' && (errno == 0 || count == LONG_MAX);
}

std::string read_repetitions(const char* text, int& repetitions)
{
    long count = 0;
    if (!read_whole_number(text, count))
        return std::string("--benchmark_repetitions needs a whole number, not ") + quoted(text);
    if (count < 2)
        return std::string("--benchmark_repetitions must be at least 2, since a rating and its interval come "
                           "from the spread of repetitions, not ") +
               text;
    if (count > most_repetitions)
        return "--benchmark_repetitions must be at most " + std::to_string(most_repetitions) +
               ", since every repetition is kept in memory until the report, not " + text;
    // The bounds above leave 2 to 10000, so the cast to int loses nothing. A refused text leaves
    // repetitions as it was.
    repetitions = static_cast<int>(count);
    return {};
}

std::string read_processes(const char* text, int& processes)
{
    long count = 0;
    if (!read_whole_number(text, count))
        return std::string("--processes needs a whole number, not ") + quoted(text);
    if (count < 1 || count > most_processes)
        return "--processes must be from 1 to " + std::to_string(most_processes) + ", not " + text;
    // Comes after the range test, so 0 is refused for its range and 4 for being even.
    if (count % 2 == 0)
        return "--processes must be an odd number from 1 to " + std::to_string(most_processes) + ", not " + text;
    processes = static_cast<int>(count);
    return {};
}

std::string read_format(const char* name, const char* text, std::string& format)
{
    const std::string value = text;
    // The accepted names are those renderer_named finds, so a new renderer needs no change here.
    // format keeps its old value when the name is refused.
    if (renderer_named(value) == nullptr)
        return std::string(name) + " must be " + format_names() + ", not " + quoted(value);
    format = value;
    return {};
}

std::string read_progress(const char* text, progress_mode& mode)
{
    const std::string value = text;
    if (value == "auto")
        mode = progress_mode::automatic;
    else if (value == "always")
        mode = progress_mode::always;
    else if (value == "never")
        mode = progress_mode::never;
    else
        return "--progress must be auto, always or never, not " + quoted(value);
    return {};
}

// A flag alone is true.
std::string read_bool(const char* name, const char* value, bool& flag)
{
    // nullptr stands for the flag without '='. An empty value, as in --flag=, is not the same: it
    // is neither true nor false and is refused.
    const std::string answer = value == nullptr ? "true" : value;
    if (answer != "true" && answer != "false")
        return std::string(name) + " must be true or false, not " + quoted(answer);
    flag = answer == "true";
    return {};
}

bool one_of(const char* value, std::initializer_list<const char*> allowed)
{
    for (const char* a : allowed)
        if (std::strcmp(value, a) == 0)
            return true;
    return false;
}

// Google Benchmark's form of a context: key=value[,key=value...], every key
// named.
bool key_value_pairs(const std::string& text)
{
    // For a=1,b=2 the first comma is at 3, the pair a=1 has its '=' at 1, and the search goes on
    // from 4 with b=2, the last pair. a= passes, since a value may be empty; =1 fails for its
    // empty key, and a=1, fails because an empty pair follows the comma. A value cannot hold a
    // comma: a=1,2 fails at the 2.
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        const std::string pair = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        const std::size_t equals = pair.find('=');
        if (equals == std::string::npos || equals == 0)
            return false;
        if (comma == std::string::npos)
            return true;
        start = comma + 1;
    }
}

const run_preset* preset_named(const char* argument)
{
    // The result is the address of one of the two presets, not a copy, so parse_options can
    // compare pointers to tell whether two flags ask for the same one.
    for (const run_preset* preset : {&quick_preset, &rigorous_preset})
        if (std::strncmp(argument, "--", 2) == 0 && std::strcmp(argument + 2, preset->name) == 0)
            return preset;
    return nullptr;
}

std::string program_name(const char* argv0)
{
    // A program can be started with no argv[0] or an empty one, and messages still need a name.
    // Otherwise the directories go: /usr/bin/ratings gives ratings.
    if (argv0 == nullptr || *argv0 == '\0')
        return "ratings";
    const char* slash = std::strrchr(argv0, '/');
    return slash == nullptr ? argv0 : slash + 1;
}

}  // namespace

copies_request parse_copies(const std::string& value, int allowed_cpu_count)
{
    // Either error is set or copies is; with an error, copies keeps the value it is constructed
    // with.
    copies_request request;
    const std::string cpus = std::to_string(allowed_cpu_count) + (allowed_cpu_count == 1 ? " CPU" : " CPUs");
    if (value == "all") {
        request.copies = allowed_cpu_count;
        return request;
    }
    // Nine digits reach at most 999999999, which fits a 32-bit int, so atoi below cannot overflow.
    // A longer number is refused with the same message as a word. Signs and spaces are not digits
    // either, so -1 and +2 are refused here, and 0 is left for the check after atoi.
    bool digits = !value.empty() && value.size() <= 9;
    for (char c : value)
        digits = digits && c >= '0' && c <= '9';
    if (!digits) {
        request.error = "--copies=" + value + ": give a whole number of copies from 1 to " +
                        std::to_string(allowed_cpu_count) + ", or all";
        return request;
    }
    const int copies = std::atoi(value.c_str());
    if (copies < 1)
        request.error = "--copies=" + value + ": at least one copy is needed";
    else if (copies > allowed_cpu_count)
        request.error = "--copies=" + value + ": this process may run on " + cpus +
                        " only, and copies do not share a CPU; give at most " +
                        std::to_string(allowed_cpu_count) + " copies";
    else
        request.copies = copies;
    return request;
}

parsed_options parse_options(int argc, const char* const* argv, int allowed_cpu_count)
{
    parsed_options parsed;
    options& o = parsed.values;
    o.program = program_name(argc > 0 ? argv[0] : nullptr);
    if (argc > 0 && argv[0] != nullptr)
        o.invoked_as = argv[0];
    // Keeps the line with argv[0] first, the form measure_in_processes takes for starting workers.
    // A null entry ends the copy early.
    for (int i = 0; i < argc && argv[i] != nullptr; ++i)
        o.command_line.emplace_back(argv[i]);
    // A pass of its own, before anything is checked, so --help works beside a wrong option:
    // --copies=x --help gives the help. It looks at each argument by itself, so --json --help is
    // help too, not a file name. Parsing then ends with benchmark_flags still empty.
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--help" || argument == "-h")
            o.help = true;
        else if (argument == "--version")
            o.version = true;
    }
    if (o.help || o.version)
        return parsed;

    // Arguments left for Google Benchmark, kept as typed and in their order.
    std::vector<std::string> passed;
    bool repetitions_given = false;
    bool json_given = false, out_given = false, out_format_given = false;
    for (int i = 1; i < argc && parsed.refusal.empty(); ++i) {
        const char* argument = argv[i];
        // Set by the conditions below as they are tried. A bare flag matches before value_of is
        // called, so value is nullptr there, and a mismatch sets it back to nullptr. A branch can
        // therefore tell --copies from --copies=4 by value alone.
        const char* value = nullptr;
        // An alias of the refusal that the loop condition tests: whatever a branch assigns to it
        // ends the loop after this argument, and the rules after the loop are skipped.
        std::string& problem = parsed.refusal;
        if (const run_preset* preset = preset_named(argument)) {
            // Giving the same preset twice is accepted.
            if (o.preset != nullptr && o.preset != preset)
                problem = "--quick and --rigorous cannot go together";
            o.preset = preset;
        } else if (std::strcmp(argument, "--check-system") == 0)
            o.check_system = true;
        else if (std::strcmp(argument, "--json") == 0 || (value = value_of(argument, "--json")) != nullptr) {
            // As --copies: --json=FILE, or --json FILE.
            if (value == nullptr && i + 1 >= argc)
                problem = "--json needs a file name";
            else {
                // ++i takes the next argument as the file name and keeps the loop from reading it
                // as an option, even if it begins with dashes. The test above has made sure that
                // there is one.
                o.out_file = value != nullptr ? value : argv[++i];
                o.out_format = "json";
                if (o.out_file.empty())
                    problem = "--json needs a file name";
            }
            json_given = true;
        } else if (std::strcmp(argument, "--copies") == 0 || (value = value_of(argument, "--copies")) != nullptr) {
            // As GNU tools take it: --copies=N, or --copies N.
            if (value == nullptr && i + 1 >= argc)
                problem = "--copies needs a number of copies from 1 to " + std::to_string(allowed_cpu_count) +
                          ", or all";
            else {
                // Both forms go through parse_copies, so all and the CPU limit hold for each.
                const copies_request request = parse_copies(value != nullptr ? value : argv[++i], allowed_cpu_count);
                problem = request.error;
                o.copies = request.copies;
            }
        } else if ((value = value_of(argument, "--benchmark_filter")) != nullptr)
            o.filter = value;
        else if (std::strcmp(argument, "--benchmark_list_tests") == 0)
            o.list_workloads = true;
        else if ((value = value_of(argument, "--benchmark_list_tests")) != nullptr)
            problem = read_bool("--benchmark_list_tests", value, o.list_workloads);
        else if ((value = value_of(argument, "--benchmark_repetitions")) != nullptr) {
            problem = read_repetitions(value, o.repetitions);
            // Remembered apart from the number, because a count equal to the default must still
            // conflict with a preset and must not be replaced after the loop.
            repetitions_given = true;
        } else if (std::strcmp(argument, "--processes") == 0 || (value = value_of(argument, "--processes")) != nullptr) {
            // As --copies: --processes=P, or --processes P.
            if (value == nullptr && i + 1 >= argc)
                problem = "--processes needs an odd number of processes from 1 to " + std::to_string(most_processes);
            else
                problem = read_processes(value != nullptr ? value : argv[++i], o.processes);
            o.processes_given = true;
        } else if (std::strcmp(argument, "--worker") == 0)
            o.worker = true;
        else if ((value = value_of(argument, "--benchmark_min_time")) != nullptr)
            problem = read_min_time(value, o.min_time);
        else if ((value = value_of(argument, "--benchmark_format")) != nullptr)
            problem = read_format("--benchmark_format", value, o.format);
        else if ((value = value_of(argument, "--benchmark_out_format")) != nullptr) {
            problem = read_format("--benchmark_out_format", value, o.out_format);
            // Tells a format that was asked for from the default one, for the conflict with --json
            // below.
            out_format_given = true;
        }
        else if (std::strcmp(argument, "--progress") == 0)
            problem = "--progress needs auto, always or never";
        else if ((value = value_of(argument, "--progress")) != nullptr)
            problem = read_progress(value, o.progress);
        else if (std::strncmp(argument, "--benchmark_time_unit", 21) == 0)
            // Every report shows rates, each workload's in its own unit, and
            // the JSON and CSV the times of a unit in the unit that suits it.
            problem = "--benchmark_time_unit is not taken: each workload is rated in its own unit";
        else if (std::strncmp(argument, "--benchmark_counters_tabular", 28) == 0)
            // The tables have a column for each of the runner's figures and none for counters.
            problem = "--benchmark_counters_tabular is not taken: the tables show each workload's rating, not "
                      "Google Benchmark's counters, which the JSON and CSV carry";
        else if (std::strcmp(argument, "--benchmark_report_aggregates_only") == 0 ||
                 (value = value_of(argument, "--benchmark_report_aggregates_only")) != nullptr)
            problem = read_bool("--benchmark_report_aggregates_only", value, o.aggregates_only);
        else if (std::strcmp(argument, "--benchmark_display_aggregates_only") == 0 ||
                 (value = value_of(argument, "--benchmark_display_aggregates_only")) != nullptr) {
            problem = read_bool("--benchmark_display_aggregates_only", value, o.display_aggregates_only);
        } else if (std::strcmp(argument, "--benchmark_out") == 0)
            problem = "--benchmark_out needs a file name, given as --benchmark_out=FILE";
        else if ((value = value_of(argument, "--benchmark_color")) != nullptr || std::strcmp(argument, "--benchmark_color") == 0) {
            // The runner colours its own tables; Google Benchmark shows nothing.
            if (value != nullptr && one_of(value, {"true", "yes", "1"}))
                o.colour = colour_choice::always;
            else if (value != nullptr && one_of(value, {"false", "no", "0"}))
                o.colour = colour_choice::never;
            else if (value != nullptr && std::strcmp(value, "auto") == 0)
                o.colour = colour_choice::automatic;
            else
                problem = "--benchmark_color must be auto, true or false (or yes, no, 1, 0), not " +
                          quoted(value != nullptr ? value : "");
        } else if ((value = value_of(argument, "--benchmark_context")) != nullptr || std::strcmp(argument, "--benchmark_context") == 0) {
            if (value == nullptr || !key_value_pairs(value))
                problem = "--benchmark_context must be KEY=VALUE pairs separated by commas, as --benchmark_context=a=1,b=2, not " +
                          quoted(value != nullptr ? value : "");
            passed.push_back(argument);
        } else if ((value = value_of(argument, "--benchmark_out")) != nullptr) {
            if (*value == '\0')
                problem = "--benchmark_out needs a file name";
            o.out_file = value;
            out_given = true;
        } else {
            // Google Benchmark would say so in a line of its own, before the runner's.
            if ((value = value_of(argument, "--v")) != nullptr) {
                // errno catches what does not fit a long, and the INT limits what fits a long but
                // not an int. 2 passes; 2x is stopped by *end.
                char* end = nullptr;
                errno = 0;
                const long level = std::strtol(value, &end, 10);
                if (*value == '\0' || *end != '\0' || errno != 0 || level < INT_MIN || level > INT_MAX)
                    problem = "--v needs a whole number, not " + quoted(value);
            }
            if ((value = value_of(argument, "--benchmark_min_warmup_time")) != nullptr) {
                double seconds = 0;
                problem = read_seconds("--benchmark_min_warmup_time", value,
                                       "every workload is first run untimed for that long", seconds);
                // Kept here as well as passed on below: Google Benchmark does the warm-up, while
                // worker_patience needs the same time to judge how long a process may take.
                o.min_warmup_time = seconds;
            }
            // Unknown flags land here too. They are not refused yet, since it takes
            // benchmark::Initialize to say which ones it knows.
            passed.push_back(argument);
        }
    }
    // Judged after the loop so that the order of the two options does not matter. --processes=1
    // beside --copies is accepted, since copies run with one process anyway.
    if (parsed.refusal.empty() && o.copies > 1 && o.processes_given && o.processes != 1)
        parsed.refusal = "--processes cannot go with --copies: copies keep their own rounds in one process each";
    if (parsed.refusal.empty() && json_given && (out_given || out_format_given))
        parsed.refusal = "--json FILE is --benchmark_out=FILE --benchmark_out_format=json: give one or the other";
    if (parsed.refusal.empty() && o.preset != nullptr) {
        const std::string name = std::string("--") + o.preset->name;
        // --copies=1 does not conflict, being the usual run. If several options conflict, the
        // message names one: --copies before --processes, and that before --benchmark_repetitions.
        if (o.processes_given || repetitions_given || o.copies > 1)
            parsed.refusal = name + " sets --processes=" + std::to_string(o.preset->processes) +
                             " and --benchmark_repetitions=" + std::to_string(o.preset->repetitions_per_process) +
                             ", so it cannot go with " +
                             (o.copies > 1 ? "--copies" : o.processes_given ? "--processes" : "--benchmark_repetitions");
        o.processes = o.preset->processes;
        o.repetitions = o.preset->repetitions_per_process;
        // Makes the preset's count look like a given one; otherwise the default for several
        // processes would replace it below.
        repetitions_given = true;
    }
    // Has to come before the next test: with processes set to 1, a run of copies keeps its
    // repetitions instead of getting the smaller share meant for one process of many.
    if (o.copies > 1)
        o.processes = 1;
    // Applies when several processes run, by default or by request, and no count was given.
    // --processes=5 --benchmark_repetitions=4 keeps the 4.
    if (o.processes > 1 && !repetitions_given)
        o.repetitions = default_repetitions_per_process;
    // exact writes the minimum time with as many digits as it needs, so that reading the flag
    // gives the same double again.
    o.benchmark_flags = {"--benchmark_repetitions=" + std::to_string(o.repetitions),
                         "--benchmark_min_time=" + exact(o.min_time), "--benchmark_enable_random_interleaving=true",
                         // The runner filters, lists and writes files itself; these
                         // also keep Google Benchmark from taking them from the
                         // environment (BENCHMARK_FILTER and the like).
                         "--benchmark_filter=.", "--benchmark_list_tests=false", "--benchmark_out="};
    // The user's flags come last, and Google Benchmark lets a later flag override an earlier one.
    // That is how --benchmark_enable_random_interleaving=false wins over the true set above.
    o.benchmark_flags.insert(o.benchmark_flags.end(), passed.begin(), passed.end());
    return parsed;
}

std::string pass_to_google_benchmark(const options& o)
{
    // Static, so that pointers Google Benchmark may keep from its arguments stay valid after the
    // return. Another call replaces the strings and so ends the life of the earlier pointers.
    static std::vector<std::string> texts;
    static std::vector<char*> arguments;
    texts = o.benchmark_flags;
    texts.insert(texts.begin(), o.invoked_as);
    arguments.clear();
    // Pointers are taken once texts has its final size, since the insert above can move the
    // strings. The array holds char* because Initialize takes a writable argv.
    for (std::string& text : texts)
        arguments.push_back(&text[0]);
    arguments.push_back(nullptr);
    // Does not count the closing null pointer. Initialize removes the flags it recognises and
    // lowers count to match, so 1 means that just the program's name is left, and arguments[1] is
    // otherwise the first unknown flag.
    int count = static_cast<int>(texts.size());
    benchmark::Initialize(&count, arguments.data());
    // Google Benchmark leaves what it does not know.
    if (count > 1)
        return "unrecognized option " + quoted(arguments[1]) + "; try '" + o.program + " --help'";
    return {};
}

int finish_stdio_output(std::FILE* out)
{
    // Buffered text may not reach the file or pipe until the flush, so a full disk can first show
    // here. ferror adds failures of earlier writes, which a flush with nothing left to write would
    // not report. The result can serve as an exit status.
    if (std::fflush(out) == 0 && !std::ferror(out))
        return 0;
    // Saved before fprintf, which may change it.
    const int error = errno;
    std::fprintf(stderr, "error: the text could not be written to standard output: %s\n",
                 error ? std::strerror(error) : "write error");
    return 1;
}

void print_help(const options& o)
{
    const char* p = o.program.c_str();
    // The names joined with bars in the order of renderers(): formats a and b give a|b. Both
    // format options show this list.
    std::string choices;
    for (const renderer& r : renderers())
        choices += (choices.empty() ? "" : "|") + std::string(r.format);
    // The arguments after the text must follow the order and types of its % fields; console_width
    // is cast because %d takes an int. Numbers passed in this way follow their constants, but
    // those written into the text, such as the warm-up's 0, have to be changed by hand. The result
    // of printf is not looked at: a failed write stays in the stream's error flag, which
    // finish_stdio_output tests.
    std::printf(
        "Usage: %s [OPTION]...\n"
        "\n"
        "Rates this processor with the suite's workloads: the dense solve in double\n"
        "and single precision, the 100000 passes of the integer benchmark, and the\n"
        "floating-point mix kernel in double and single precision. Each workload's\n"
        "last result is checked against its known outcome; a wrong one is shown as\n"
        "invalid and has no rating.\n"
        "\n"
        "Options of %s:\n"
        "  -h, --help       this text\n"
        "  --version        the version, the compiler, the flags of the kernels and\n"
        "                   the licence\n"
        "  --copies=N, --copies N\n"
        "                   N copies of every workload at once, each a process pinned\n"
        "                   to a CPU of its own (N from 1 to the CPUs this process may\n"
        "                   use, or all), rated as the machine's throughput; 1 is the\n"
        "                   usual run\n"
        "  --processes=P    measure in P processes (odd, from 1 to %d; %d by\n"
        "                   default), one after another, each with\n"
        "                   --benchmark_repetitions of every workload (%d by default):\n"
        "                   the rating is the fastest third of the processes'\n"
        "                   ratings, and its interval covers the spread between them,\n"
        "                   not a change of the machine between runs; 1 measures %d\n"
        "                   repetitions in one process\n"
        "  --progress=auto|always|never\n"
        "                   show on standard error, in one line updated in place,\n"
        "                   where the run is and how long is left; auto (the\n"
        "                   default) shows it when standard error is a terminal\n"
        "  --json=FILE, --json FILE\n"
        "                   also write the results as JSON to FILE, as\n"
        "                   --benchmark_out=FILE --benchmark_out_format=json do\n"
        "  --quick          a shorter, rougher run: --processes=%d with %d repetitions\n"
        "                   of every workload in each\n"
        "  --rigorous       a longer, steadier run: --processes=%d with %d repetitions\n"
        "                   of every workload in each\n"
        "  --check-system   say what on this machine would make the figures steadier\n"
        "                   (frequency scaling, turbo, load, steal time, a virtual\n"
        "                   machine), change nothing and run nothing\n"
        "\n"
        "Google Benchmark's options that %s takes:\n"
        "  --benchmark_filter=REGEX\n"
        "                   run only the workloads whose names REGEX matches\n"
        "  --benchmark_list_tests[=true|false]\n"
        "                   list the workloads that would run, and run none\n"
        "  --benchmark_repetitions=N\n"
        "                   repetitions of every workload in each process (at least\n"
        "                   2; %d with --processes=1, else %d)\n"
        "  --benchmark_min_time=SECONDS\n"
        "                   each repetition lasts at least SECONDS (%g by default)\n"
        "  --benchmark_min_warmup_time=SECONDS\n"
        "                   run each workload untimed for SECONDS first (0 by default)\n"
        "  --benchmark_enable_random_interleaving=true|false\n"
        "                   interleave the workloads' repetitions at random (true by\n"
        "                   default), so that a slow phase falls on all of them alike\n"
        "  --benchmark_format=%s\n"
        "                   the format of standard output: console (the default) is\n"
        "                   tables of rates, higher being faster\n"
        "  --benchmark_out=FILE\n"
        "                   also write the results to FILE\n"
        "  --benchmark_out_format=%s\n"
        "                   the format of FILE (json by default)\n"
        "  --benchmark_report_aggregates_only[=true|false]\n"
        "                   leave the repetitions out of the JSON and CSV\n"
        "  --benchmark_display_aggregates_only[=true|false]\n"
        "                   leave them out of the JSON or CSV on standard output\n"
        "                   only, not of FILE (the tables show no repetitions)\n"
        "  --benchmark_color=auto|true|false\n"
        "                   colour the verdicts and warnings of the tables; auto (the\n"
        "                   default) colours on a terminal when NO_COLOR is not set\n"
        "  --benchmark_context=KEY=VALUE[,KEY=VALUE...]\n"
        "                   add the pairs to the context of the JSON and CSV\n"
        "  --v=LEVEL        write Google Benchmark's log at LEVEL to standard error\n"
        "                   (2 names every repetition as it starts)\n"
        "\n"
        "The json and csv formats are Google Benchmark's own, with each workload's\n"
        "rating and interval as the aggregates rating, rating_low and rating_high,\n"
        "the disturbed share as a counter of rating, and each workload's verdict and\n"
        "the run's notes in the context.\n"
        "\n"
        "Environment: COLUMNS, when a number, is the width of the tables and notes;\n"
        "else it is the terminal's, or %d columns on a pipe or in a file. NO_COLOR,\n"
        "set to anything, turns colour off unless --benchmark_color=true. Runs are\n"
        "recorded in $XDG_STATE_HOME/synthbench unless SYNTHBENCH_RECORD=off.\n"
        "\n"
        "Exit status: 0 when every workload computed its known result and was rated;\n"
        "1 when one was not, a copy failed, or the results could not be written; 2\n"
        "for a refused option or a filter that matches no workload.\n"
        "\n"
        "See synthbench(1), and docs/ratings.md under /usr/share/doc/synthbench/.\n",
        p, p, most_processes, default_processes, default_repetitions_per_process, default_repetitions,
        quick_preset.processes, quick_preset.repetitions_per_process, rigorous_preset.processes,
        rigorous_preset.repetitions_per_process, p, default_repetitions, default_repetitions_per_process,
        default_min_time, choices.c_str(), choices.c_str(), static_cast<int>(console_width));
}
