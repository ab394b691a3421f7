/*
 * Runs the ratings program through shell commands, as a user would, and checks what it prints,
 * what it files and its exit status. The expected workloads are read from the program's own
 * listing before the tests start, and several tests share one short set of flags. JSON output is
 * parsed and its figures are checked against each other or recomputed, while console and CSV
 * output is searched for exact text. The tests expect exit status 0 for valid ratings, 1 for a
 * wrong result or a failed write, and 2 for a refused command line.
 */
#include "json_reading.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <chrono>
#include <csignal>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sys/personality.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

// Filled during static initialisation, before any test runs, so a runner that cannot list its
// workloads ends the whole test program with an uncaught exception instead of failing one test.
const std::vector<std::string> workload_names = rated_workloads();

// A missing member throws std::out_of_range, while a member that is not a number reads as 0, the
// default of number_value.
double number(const json_value& o, const char* key)
{
    return o[key].number_value;
}

// Tries on this process what the runner has to do for itself, so that the expected address layout
// follows the system the tests run on; a container may forbid the call, for example.
bool layout_can_be_fixed()
{
#if defined(__linux__)
    // The argument 0xffffffff asks for the current personality without changing it.
    const int current = personality(0xffffffff);
    if (current == -1)
        return false;
    // Child processes inherit the flag, so when it is already set here the runner starts with a
    // fixed layout.
    if ((current & ADDR_NO_RANDOMIZE) != 0)
        return true;
    if (personality(static_cast<unsigned long>(current) | ADDR_NO_RANDOMIZE) == -1)
        return false;
    // The old personality is put back because children inherit it: with the flag left on, the
    // runner would start with a fixed layout and the tests could not tell whether it restarts
    // itself.
    personality(static_cast<unsigned long>(current));
    return true;
#else
    return false;
#endif
}

// The three repetitions are counted on below: the JSON test expects three repetition entries for
// each workload and a note that names the number 3. Change them together.
const std::string quick_run =
    program_command(RATINGS) + " --processes=1 --benchmark_min_time=0.001 --benchmark_repetitions=3";

// The table and the JSON of one run: the JSON's context names each
// workload's unit as the footer names it for the workload's family, and
// its rate's counter.
TEST(Ratings, EveryWorkloadIsValidAndRated)
{
    // One run gives both outputs: the table goes to standard output and the JSON to this file, so
    // units and names are compared within the same run.
    const std::string json = ::testing::TempDir() + "ratings_test_rated.json";
    const program_run run = run_program(quick_run + " --benchmark_out=" + json);
    EXPECT_EQ(run.exit_status, 0) << run.output;
    const std::string filed = read_file(json);
    EXPECT_EQ(rate_context_fault(filed, workload_names), "");
    // Copied by value, since the parsed document is a temporary that ends with this statement.
    const json_value context = parse_json(filed)["context"];
    // A line break in the footer may fall inside the phrase looked for below, so the breaks are
    // turned into blanks first.
    const std::string unwrapped = std::regex_replace(run.output, std::regex("\n"), " ");
    for (const std::string& row : workload_names) {
        // The newline before and the blank after make this a whole name at the start of a row, not
        // a part of a longer name or a mention in the footer.
        EXPECT_NE(run.output.find("\n" + row + " "), std::string::npos) << run.output;
        // dense_solve/double belongs to the family dense_solve. A name without a slash, such as
        // integer_passes, is its own family, since find then gives npos and substr takes the whole
        // name.
        const std::string family = row.substr(0, row.find('/'));
        EXPECT_NE(unwrapped.find(" " + family + " in " + context["unit " + row].text + " ("), std::string::npos)
            << row << ": " << run.output;
    }
    EXPECT_NE(run.output.find("Every workload computed its known result.\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Compiler:"), std::string::npos);
    EXPECT_NE(run.output.find("Kernel flags:"), std::string::npos);
}

// The integer workload on aliased records computes another final state; the
// others stay valid, and the exit status says that one was not.
TEST(Ratings, AnInvalidWorkloadEndsWithStatusOne)
{
    // The same flags as quick_run, but for the program built with aliased records.
    const std::string quick_aliased = program_command(RATINGS_ALIASED_RECORDS) +
                                      " --processes=1 --benchmark_min_time=0.001 --benchmark_repetitions=3";
    const program_run run = run_program(quick_aliased);
    EXPECT_EQ(run.exit_status, 1) << run.output;
    // The blanks are part of the match: the 14 letters of the name are padded to 20 columns, so a
    // change of the table's column width has to be made here too.
    EXPECT_NE(run.output.find("\ninteger_passes      invalid: "), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("\nmix_kernel/double "), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("1 workload(s) computed a wrong result"), std::string::npos) << run.output;
}

// Every workload's rating, its interval and the median carry the suite's
// units for their own time; products that do not depend on the time pin
// each counter's formula.
TEST(Ratings, JsonCarriesTheRatingOfEveryWorkloadInTheSuitesUnits)
{
    const program_run run = run_program(quick_run + " --benchmark_format=json");
    EXPECT_EQ(run.exit_status, 0) << run.output;
    // Google Benchmark adds "/manual_time" to the name of a benchmark that reports its own time;
    // the output must carry the workloads' plain names.
    EXPECT_EQ(run.output.find("manual_time"), std::string::npos) << run.output;
    for (const char* field : {"\"context\"", "\"kernel_flags\"", "\"compiler\"", "\"processor\""})
        EXPECT_NE(run.output.find(field), std::string::npos) << field;
    EXPECT_EQ(parse_json(run.output)["context"]["executable"].text, RATINGS) << "the program as invoked";
    // Restarted with address randomisation off, so that runs compare, where
    // the system lets a process turn it off.
    EXPECT_EQ(run.output.find("\"address_layout\": \"fixed\"") != std::string::npos, layout_can_be_fixed());
    // kflops is the operation count over 1000 times the seconds, and ratio is the seconds over
    // 0.056, so the time cancels in their product. For n = 100 the count is 2000000/3 + 20000,
    // about 686667, and divided by 56 that gives about 12262.
    const double flops_times_ratio = ((2.0 * 100 * 100 * 100) / 3.0 + 2.0 * 100 * 100) / (1000 * 0.056);
    const json_value context = parse_json(run.output)["context"];
    // Counts the entries by workload and kind, under keys such as "integer_passes/rating"; the
    // loop at the end of the test checks each count.
    std::map<std::string, int> seen;
    // For workloads without a formula here: the rate times the seconds of the first entry met,
    // which the later entries have to repeat.
    std::map<std::string, double> unit_worth;
    for (const json_value& o : benchmark_entries(run.output)) {
        const std::string name = o["run_name"].text;
        const std::string aggregate = o.has("aggregate_name") ? o["aggregate_name"].text : "";
        // A repetition has the bare workload name, an aggregate has its own name added, as in
        // integer_passes_rating.
        EXPECT_EQ(o["name"].text, aggregate.empty() ? name : name + "_" + aggregate);
        // The other aggregates are left out of the formulas and the counts; a spread, for
        // instance, is not a time from which a rate could be worked out.
        if (aggregate != "" && aggregate != "rating" && aggregate != "rating_low" && aggregate != "rating_high" &&
            aggregate != "median")
            continue;
        ++seen[name + "/" + (aggregate.empty() ? "repetition" : aggregate)];
        // Milliseconds and microseconds are the two units provided for: whatever is not "ms" is
        // scaled as microseconds.
        const double seconds = number(o, "real_time") * (o["time_unit"].text == "ms" ? 1e-3 : 1e-6);
        const std::string what = name + " " + aggregate;
        // rfind with position 0 can match only at the start, so this asks whether the name begins
        // with the prefix.
        if (name.rfind("dense_solve/", 0) == 0) {
            EXPECT_NEAR(number(o, "kflops") * number(o, "ratio"), flops_times_ratio, 1e-6 * flops_times_ratio) << what;
            EXPECT_NEAR(number(o, "ratio"), seconds / 0.056, 1e-6 * seconds / 0.056) << what;
        } else if (name == "integer_passes") {
            // Microseconds per pass times passes per second is the number of microseconds in a
            // second, whatever the time was.
            EXPECT_NEAR(number(o, "us_per_pass") * number(o, "passes_per_sec"), 1e6, 1) << what;
            // The time is spread over 100000 passes, so the figure is the seconds times 10: a time
            // of 0.002 s gives 0.02 us per pass. The tolerance is one millionth of that figure.
            EXPECT_NEAR(number(o, "us_per_pass"), seconds * 1e6 / 100000, 1e-6 * seconds * 10) << what;
        } else if (name.rfind("mix_kernel/", 0) == 0) {
            // The rate times the seconds has to give 10000, to within one part in a million.
            EXPECT_NEAR(number(o, "KFlints_per_sec") * seconds, 1e4, 1e-2) << what;
        } else {
            // No formula pinned here: the rate is a unit's worth over the time.
            const double worth = number(o, context["rate_counter " + name].text.c_str()) * seconds;
            // emplace stores the worth only if the name is new and returns the stored value either
            // way. The first entry is thus compared with itself, and each later one with the
            // first.
            EXPECT_NEAR(worth, unit_worth.emplace(name, worth).first->second, 1e-9 * worth) << what;
        }
    }
    // A second pass over the same entries, because the first one skips the aggregates it has no
    // formula for and so would not notice one called "disturbed".
    for (const json_value& o : benchmark_entries(run.output)) {
        const std::string aggregate = o.has("aggregate_name") ? o["aggregate_name"].text : "";
        EXPECT_NE(aggregate, "disturbed") << "a share is no time";
        if (aggregate != "rating")
            continue;
        // The share is read as a counter of the rating entry, where it is a fraction from 0 to 1.
        const double share = number(o, "disturbed");
        EXPECT_TRUE(share >= 0 && share <= 1) << share;
        const std::string verdict = context["verdict " + o["run_name"].text].text;
        EXPECT_TRUE(verdict == "steady" || verdict == "partly disturbed" || verdict == "not to be quoted") << verdict;
    }
    // Position 0 means that the note comes first in the text, not just somewhere in it.
    EXPECT_EQ(context["notes"].text.find("note: 3 repetitions are too few"), 0u) << context["notes"].text;
    // Each workload needs three repetitions and exactly one of each listed aggregate. A missing
    // entry counts as 0, since the map creates it on reading.
    for (const std::string& name : workload_names)
        for (const char* aggregate : {"repetition", "rating", "rating_low", "rating_high", "median"})
            EXPECT_EQ(seen[std::string(name) + "/" + aggregate], std::string(aggregate) == "repetition" ? 3 : 1)
                << name << " " << aggregate;
}

#if defined(__linux__)
TEST(Ratings, RestartsWithAFixedLayoutWhereverItIsFoundAndKeepsTheUsersPersonality)
{
    if (!layout_can_be_fixed())
        GTEST_SKIP() << "this system does not let a process fix its address layout";
    // By name, through PATH, from a directory that does not hold it.
    const std::string path = RATINGS;
    // The directory alone goes into PATH, so the command can be given as the bare name "ratings".
    const std::string directory = path.substr(0, path.rfind('/'));
    // From the root directory the bare name is no usable path, so a runner that restarted itself
    // by its first argument as a relative path would not find its program.
    const program_run by_name = run_program("cd / && PATH=" + shell_quote(directory) + ":\"$PATH\" ratings "
                                            "--benchmark_min_time=0.001 --benchmark_repetitions=2 "
                                            "--benchmark_filter=mix_kernel/single --benchmark_format=json");
    EXPECT_EQ(by_name.exit_status, 0) << by_name.output;
    EXPECT_NE(by_name.output.find("\"address_layout\": \"fixed\""), std::string::npos) << by_name.output;

    // A flag that the user set, as setarch -L does, stays set in the restarted runner.
    const pid_t runner = fork();
    if (runner == 0) {
        std::freopen("/dev/null", "w", stdout);
        // Adds the flag to those already set. The personality survives the exec below, so the
        // runner starts with it.
        personality(static_cast<unsigned long>(personality(0xffffffff)) | ADDR_COMPAT_LAYOUT);
        // The long minimum time keeps the runner at work while the parent reads its flags.
        execl(RATINGS, RATINGS, "--benchmark_filter=integer_passes", "--benchmark_min_time=5",
              "--benchmark_repetitions=2", static_cast<char*>(nullptr));
        // Reached only if the exec failed. _Exit leaves at once, so the child does not go on with
        // the parent's tests or run its exit handlers.
        std::_Exit(127);
    }
    unsigned long flags = 0;
    // Waits up to 3000 times 10 ms, about 30 seconds, for the fixed layout to show. The process id
    // looked at stays the same, so the restart has to happen within that process.
    for (int tries = 0; tries < 3000 && (flags & ADDR_NO_RANDOMIZE) == 0; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // The kernel writes the personality in hexadecimal, hence the std::hex in the reading.
        std::ifstream in("/proc/" + std::to_string(runner) + "/personality");
        in >> std::hex >> flags;
    }
    kill(runner, SIGKILL);
    int status = 0;
    // Collects the killed child so that it does not stay behind as a zombie; its status is of no
    // interest.
    waitpid(runner, &status, 0);
    // Both flags have to be there at once: the one the runner added and the one it was started
    // with.
    EXPECT_NE(flags & ADDR_NO_RANDOMIZE, 0u) << std::hex << flags;
    EXPECT_NE(flags & ADDR_COMPAT_LAYOUT, 0u) << std::hex << flags;
}
#endif

TEST(Ratings, CsvCarriesTheRatingOfEveryWorkload)
{
    const std::string file = ::testing::TempDir() + "ratings_test.csv";
    // The error stream is dropped so that nothing but the CSV is examined.
    const program_run shown = run_program(quick_run + " --benchmark_format=csv 2>/dev/null");
    const program_run filed =
        run_program(quick_run + " --benchmark_out_format=csv --benchmark_out=" + file + " >/dev/null");
    EXPECT_EQ(shown.exit_status, 0) << shown.output;
    EXPECT_EQ(filed.exit_status, 0);
    // The same checks serve standard output and the file, so the two ways of asking for CSV cannot
    // drift apart.
    for (const std::string& csv : {shown.output, read_file(file)}) {
        EXPECT_EQ(csv.find("manual_time"), std::string::npos) << csv;
        // In a file, Google Benchmark's CSV starts with the context lines.
        const std::size_t header_start = csv.find("name,");
        // Has to stop the test here, because substr below throws when given npos as its start.
        ASSERT_NE(header_start, std::string::npos) << csv;
        // Only the header line is taken, so a counter's name elsewhere in the output cannot stand
        // in for a missing column.
        const std::string header = csv.substr(header_start, csv.find('\n', header_start) - header_start);
        for (const char* counter : {"\"kflops\"", "\"ratio\"", "\"us_per_pass\"", "\"passes_per_sec\"",
                                    "\"KFlints_per_sec\""})
            EXPECT_NE(header.find(counter), std::string::npos) << header;
        // The closing quote and comma complete the field: without them, "_rating" would also be
        // found in "_rating_low" and a missing rating would go unnoticed.
        for (const std::string& name : workload_names)
            for (const char* aggregate : {"_rating\",", "_rating_low\",", "_rating_high\","})
                EXPECT_NE(csv.find("\n\"" + std::string(name) + aggregate), std::string::npos)
                    << name << aggregate << "\n" << csv;
    }
}

TEST(Ratings, OneNameForEachWorkload)
{
    // Builds the expected listing in the runner's own order, one name to a line, so the comparison
    // below covers order as well as choice. The lambdas passed in capture nothing, which lets them
    // convert to a function pointer.
    const auto names_where = [](bool (*chosen)(const std::string&)) {
        std::string listed;
        for (const std::string& name : workload_names)
            if (chosen(name))
                listed += name + "\n";
        return listed;
    };
    const auto every = [](const std::string&) { return true; };
    const auto dense = [](const std::string& name) { return name.rfind("dense", 0) == 0; };
    const auto not_dense = [](const std::string& name) { return name.rfind("dense", 0) != 0; };
    const auto mix = [](const std::string& name) { return name.rfind("mix", 0) == 0; };
    // A leading minus turns the whole filter round, alternatives included: "-^mix|integer" drops
    // the names that begin with mix and those that contain integer. Its expected list, the dense
    // names, holds as long as the suite has no further families.
    const struct {
        const char* filter;  // none: nullptr
        std::string listed;
    } cases[] = {
        {nullptr, names_where(every)},
        {"all", names_where(every)},
        {"dense_solve/double$", "dense_solve/double\n"},
        {"-dense", names_where(not_dense)},
        {"^mix", names_where(mix)},
        {"-^dense", names_where(not_dense)},
        {"-^mix|integer", names_where(dense)},
    };
    for (const auto& c : cases) {
        // The single quotes keep the shell from acting on $, | and ^ in the filters. Without a
        // filter the flag is left out altogether, which is a case of its own.
        const std::string filter = c.filter == nullptr ? "" : std::string(" '--benchmark_filter=") + c.filter + "'";
        const program_run run = run_program(program_command(RATINGS) + " --benchmark_list_tests" + filter);
        EXPECT_EQ(run.exit_status, 0) << filter;
        EXPECT_EQ(run.output, c.listed) << filter;
    }
    // The filter has to act on a real run as well as on the listing, so the table must have the
    // chosen row and not the others.
    const program_run table = run_program(quick_run + " '--benchmark_filter=^integer_passes$'");
    EXPECT_EQ(table.exit_status, 0) << table.output;
    EXPECT_NE(table.output.find("\ninteger_passes "), std::string::npos) << table.output;
    EXPECT_EQ(table.output.find("\nmix_kernel"), std::string::npos) << table.output;
}

TEST(Ratings, RefusesWhatItCannotDo)
{
    // The message is the start of the expected line, not always all of it: the entries that end in
    // a newline fix the whole line, the others leave its tail open.
    struct refusal {
        const char* flags;
        const char* message;
    };
    // The values sit at the edges of what is allowed: 0 and 1003 lie outside 1 to 1001, and 2 lies
    // inside but is even. The number of twenty nines is too large for a 64-bit integer and is
    // refused as no whole number. Of two --processes flags the later one is judged, and flags that
    // exclude each other are tried in both orders.
    const refusal refusals[] = {
        {"--benchmark_min_time=-1", "ratings: --benchmark_min_time cannot be negative: -1\n"},
        {"--benchmark_min_time=soon", "ratings: --benchmark_min_time needs a number of seconds, not 'soon'\n"},
        {"--benchmark_min_warmup_time=-0.5", "ratings: --benchmark_min_warmup_time cannot be negative: -0.5\n"},
        {"--benchmark_repetitions=0", "ratings: --benchmark_repetitions must be at least 2"},
        {"--benchmark_repetitions=1", "ratings: --benchmark_repetitions must be at least 2"},
        {"--benchmark_repetitions=many", "ratings: --benchmark_repetitions needs a whole number, not 'many'\n"},
        // Listed, so that a bound one too high does not start a run of them.
        {"--benchmark_list_tests --benchmark_repetitions=10001",
         "ratings: --benchmark_repetitions must be at most 10000, since every"},
        {"--benchmark_repetitions=-99999999999999999999",
         "ratings: --benchmark_repetitions needs a whole number, not '-99999999999999999999'\n"},
        {"--benchmark_format=xml", "ratings: --benchmark_format must be console, json, csv or markdown, not 'xml'\n"},
        {"--benchmark_out_format=yaml",
         "ratings: --benchmark_out_format must be console, json, csv or markdown, not 'yaml'\n"},
        {"--benchmark_filter=no_such_workload", "ratings: no workload matches the filter 'no_such_workload'; "},
        {"'--benchmark_filter=('", "ratings: the filter '(' is not a valid regular expression\n"},
        {"--benchmark_list_tests --benchmark_filter=xyz", "ratings: no workload matches the filter 'xyz'"},
        {"--benchmark_time_unit=s", "ratings: --benchmark_time_unit is not taken: each workload is rated in its "},
        {"--progress=sometimes", "ratings: --progress must be auto, always or never, not 'sometimes'\n"},
        {"--progress", "ratings: --progress needs auto, always or never\n"},
        {"--processes=2", "ratings: --processes must be an odd number from 1 to 1001, not 2\n"},
        {"--processes=0", "ratings: --processes must be from 1 to 1001, not 0\n"},
        {"--processes=1003", "ratings: --processes must be from 1 to 1001, not 1003\n"},
        {"--processes=x", "ratings: --processes needs a whole number, not 'x'\n"},
        {"--processes=3x", "ratings: --processes needs a whole number, not '3x'\n"},
        {"--processes=-99999999999999999999", "ratings: --processes needs a whole number, not '-99999999999999999999'\n"},
        {"--processes", "ratings: --processes needs an odd number of processes from 1 to 1001\n"},
        {"--processes=3 --processes=4", "ratings: --processes must be an odd number"},
        {"--copies=2 --processes=3", "ratings: --processes cannot go with --copies: copies keep their own rounds"},
        {"--processes=5 --copies=2", "ratings: --processes cannot go with --copies"},
        {"--json", "ratings: --json needs a file name\n"},
        {"--json=", "ratings: --json needs a file name\n"},
        {"--json=a.json --benchmark_out=b.json", "ratings: --json FILE is --benchmark_out=FILE"},
        {"--benchmark_out_format=csv --json a.json", "ratings: --json FILE is --benchmark_out=FILE"},
        {"--quick --rigorous", "ratings: --quick and --rigorous cannot go together\n"},
        {"--quick --processes=3", "ratings: --quick sets --processes=11 and --benchmark_repetitions=2, so it cannot "
                                  "go with --processes\n"},
        {"--benchmark_repetitions=9 --rigorous", "ratings: --rigorous sets --processes=39 and "
                                                 "--benchmark_repetitions=5, so it cannot go with "
                                                 "--benchmark_repetitions\n"},
        {"--rigorous --copies=2", "ratings: --rigorous sets --processes=39 and --benchmark_repetitions=5, so it "
                                  "cannot go with --copies\n"},
    };
    for (const refusal& r : refusals) {
        // The order of the redirections matters: the error stream first takes over the captured
        // output, and only then is standard output thrown away. The other way round, both would be
        // lost.
        const program_run run = run_program(program_command(RATINGS) + " " + r.flags + " 2>&1 >/dev/null");
        EXPECT_EQ(run.exit_status, 2) << r.flags;
        EXPECT_EQ(run.output.find(r.message), 0u) << r.flags << ": " << run.output;
        // The first newline must be the last character. Empty output would pass here, as both
        // sides are then npos, but it fails the check above.
        EXPECT_EQ(run.output.find('\n'), run.output.size() - 1) << r.flags << ": one line, not " << run.output;
    }
    EXPECT_EQ(run_program(program_command(RATINGS) + " --no-such-option 2>/dev/null").exit_status, 2);
}

// --json FILE and --json=FILE write what --benchmark_out=FILE
// --benchmark_out_format=json writes: the same entries and context, the
// figures apart.
TEST(Ratings, JsonFileIsTheShortFormOfTheOutFileInJson)
{
    // CSV on standard output shows that the file's format is set apart from it: the files must
    // still be JSON.
    const std::string run = quick_run + " '--benchmark_filter=^integer_passes$' --benchmark_format=csv";
    const std::string base = ::testing::TempDir() + "ratings_test_short_";
    // Each form's key is also the end of its file name, which the loop uses to read the right file
    // back.
    const std::map<std::string, std::string> forms = {
        {"long", " --benchmark_out_format=json --benchmark_out=" + base + "long.json"},
        {"spaced", " --json " + base + "spaced.json"},
        {"equals", " --json=" + base + "equals.json"}};
    std::map<std::string, std::string> shapes;
    for (const auto& [form, flags] : forms) {
        const program_run r = run_program(run + flags);
        EXPECT_EQ(r.exit_status, 0) << form << ": " << r.output;
        EXPECT_EQ(r.output.find("name,iterations"), 0u) << form << ": standard output keeps its format";
        const std::string json = read_file(base + form + ".json");
        const json_value context = parse_json(json)["context"];
        // What two runs must have in common, as text: the context without the entries that vary
        // with time or speed, then each entry's name and type. A context value that is not a
        // string adds only its key, since its text is empty.
        std::string shape;
        for (const auto& [key, value] : context.members)
            if (key != "date" && key != "drift" && key != "drifted" && key != "notes" && key.rfind("verdict ", 0) != 0)
                shape += key + "=" + value.text + "\n";
        for (const json_value& o : benchmark_entries(json))
            shape += o["name"].text + " " + o["run_type"].text + "\n";
        shapes[form] = shape;
    }
    // Shows that the long form has a rating at all; otherwise three equally poor files would
    // compare as equal.
    EXPECT_NE(shapes["long"].find("integer_passes_rating aggregate\n"), std::string::npos) << shapes["long"];
    EXPECT_EQ(shapes["spaced"], shapes["long"]);
    EXPECT_EQ(shapes["equals"], shapes["long"]);
}

// Each preset runs the processes and repetitions it names, as the JSON's
// context says; the speed is not what is tested.
TEST(Ratings, EachPresetSetsItsProcessesAndRepetitions)
{
    struct preset_case {
        const char* flag;
        const char* processes;
        const char* repetitions;
    };
    // The flags after the preset cut the time of each repetition and the choice of workloads,
    // which a preset allows; the two settings it makes itself are the ones checked.
    for (const preset_case& c : {preset_case{"--quick", "11", "2"}, preset_case{"--rigorous", "39", "5"}}) {
        const program_run run = run_program(program_command(RATINGS) + " " + c.flag +
                                            " --benchmark_min_time=0.0001 --benchmark_filter=mix_kernel/single "
                                            "--benchmark_format=json --progress=never");
        ASSERT_EQ(run.exit_status, 0) << c.flag << ": " << run.output;
        const json_value context = parse_json(run.output)["context"];
        EXPECT_EQ(context["processes"].text, c.processes) << c.flag;
        EXPECT_EQ(context["repetitions_per_process"].text, c.repetitions) << c.flag;
        std::size_t repetitions = 0;
        // Each comparison adds 0 or 1, so this counts the single repetitions and passes over the
        // aggregates.
        for (const json_value& o : benchmark_entries(run.output))
            repetitions += o["run_type"].text == "iteration";
        // One entry for each repetition of each process: 11 times 2 is 22 for --quick, and 39
        // times 5 is 195 for --rigorous.
        EXPECT_EQ(std::to_string(repetitions), std::to_string(std::stoi(c.processes) * std::stoi(c.repetitions)))
            << c.flag;
    }
}

// A run of three processes of two repetitions: every repetition names its
// process, and the rating is the fastest of the processes' fastest times
// (the fastest third of three), recomputed here from the repetitions; three
// processes are too few for a 95% interval, so it spans them all.
TEST(Ratings, ARunOfProcessesIsTheFastestThirdOfTheirRatings)
{
    const program_run run = run_program(program_command(RATINGS) + " --processes=3 --benchmark_repetitions=2 "
                                        "--benchmark_min_time=0.001 --benchmark_format=json");
    ASSERT_EQ(run.exit_status, 0) << run.output;
    const json_value context = parse_json(run.output)["context"];
    EXPECT_EQ(context["processes"].text, "3");
    EXPECT_EQ(context["repetitions_per_process"].text, "2");
    // Too few processes for a trend: no change, and no drift.
    EXPECT_EQ(context["drift"].text, "0");
    EXPECT_EQ(context["drifted"].text, "false");
    EXPECT_EQ(rate_context_fault(run.output, workload_names), "");
    EXPECT_EQ(context["notes"].text.find("note: 3 processes are too few for a 95% interval (11 are needed)"), 0u)
        << context["notes"].text;
    // The times of the repetitions by workload and then by process number, from which the rating
    // is worked out again below.
    std::map<std::string, std::map<int, std::vector<double>>> times;
    std::map<std::string, std::map<std::string, json_value>> aggregates;
    for (const json_value& o : benchmark_entries(run.output)) {
        const std::string name = o["run_name"].text;
        if (o["run_type"].text == "aggregate")
            aggregates[name][o["aggregate_name"].text] = o;
        else
            times[name][static_cast<int>(number(o, "process"))].push_back(number(o, "real_time"));
    }
    for (const std::string& name : workload_names) {
        const std::map<int, std::vector<double>>& by_process = times[name];
        // A workload without repetitions gives an empty map here and fails this check. It ends the
        // test, as the lines below count on three processes.
        ASSERT_EQ(by_process.size(), 3u) << name;
        std::vector<double> fastest;
        // The processes are numbered from 1, and at() below would throw for a number that is
        // missing.
        for (int process = 1; process <= 3; ++process) {
            ASSERT_EQ(by_process.count(process), 1u) << name << " " << process;
            const std::vector<double>& own = by_process.at(process);
            EXPECT_EQ(own.size(), 2u) << name << " " << process;
            fastest.push_back(*std::min_element(own.begin(), own.end()));
        }
        // Say the processes took 5 and 4, 6 and 7, 3 and 8. Their fastest times are 4, 6 and 3,
        // sorted 3, 4 and 6, so the rating and its lower end are 3 and the upper end is 6.
        std::sort(fastest.begin(), fastest.end());
        const json_value& rating = aggregates[name]["rating"];
        // The times are compared as reported, without a look at time_unit, so repetitions and
        // aggregates have to share one unit.
        EXPECT_DOUBLE_EQ(number(rating, "real_time"), fastest[0]) << name;
        EXPECT_DOUBLE_EQ(number(rating, "processes"), 3) << name;
        EXPECT_DOUBLE_EQ(number(aggregates[name]["rating_low"], "real_time"), fastest[0]) << name;
        EXPECT_DOUBLE_EQ(number(aggregates[name]["rating_high"], "real_time"), fastest[2]) << name;
        EXPECT_EQ(aggregates[name].count("median"), 1u) << name;
    }
}

// Five processes have a trend: the context has its change, which timings
// to the nanosecond never make exactly 0, with the verdict.
TEST(Ratings, ARunOfFiveProcessesHasADrift)
{
    const program_run run = run_program(program_command(RATINGS) + " --processes=5 --benchmark_repetitions=2 "
                                        "--benchmark_min_time=0.001 --benchmark_filter=mix_kernel/single "
                                        "--benchmark_format=json");
    ASSERT_EQ(run.exit_status, 0) << run.output;
    const json_value context = parse_json(run.output)["context"];
    const std::string drift = context["drift"].text;
    char* end = nullptr;
    // The context holds the change as text. The end pointer shows whether all of it was a number,
    // and isfinite is still needed because strtod also accepts "inf" and "nan".
    const double change = std::strtod(drift.c_str(), &end);
    EXPECT_TRUE(!drift.empty() && *end == '\0' && std::isfinite(change) && change != 0 && change > -1) << drift;
    const std::string drifted = context["drifted"].text;
    EXPECT_TRUE(drifted == "true" || drifted == "false") << drifted;
    // Holds in both directions: the warning must be there when the run drifted and must be absent
    // when it did not.
    EXPECT_EQ(context["notes"].text.find("warning: the machine's speed changed") != std::string::npos,
              drifted == "true")
        << context["notes"].text;
}

// The console names the processes in its header; an invalid workload is
// invalid whichever process found it.
TEST(Ratings, ARunOfProcessesShowsThemAndKeepsAnInvalidResult)
{
    const program_run shown = run_program(program_command(RATINGS) + " --processes=3 --benchmark_repetitions=2 "
                                          "--benchmark_min_time=0.001 --benchmark_filter=mix_kernel/single");
    EXPECT_EQ(shown.exit_status, 0) << shown.output;
    // The newlines at both ends make this one complete line of the header, with three processes
    // and two repetitions as asked for above.
    EXPECT_NE(shown.output.find("\nProcesses:    3 of 2 repetitions of every workload, one after another\n"),
              std::string::npos)
        << shown.output;
    // All workloads run here, so that a valid one can be seen to keep its row beside the invalid
    // one.
    const program_run aliased = run_program(program_command(RATINGS_ALIASED_RECORDS) +
                                            " --processes=3 --benchmark_min_time=0.001 --benchmark_repetitions=2");
    EXPECT_EQ(aliased.exit_status, 1) << aliased.output;
    EXPECT_NE(aliased.output.find("\ninteger_passes      invalid: "), std::string::npos) << aliased.output;
    EXPECT_NE(aliased.output.find("\nmix_kernel/double "), std::string::npos) << aliased.output;
}

TEST(Ratings, AFailedWriteEndsWithStatusOneAndOneLine)
{
    EXPECT_TRUE(reports_failed_writes(quick_run + " --benchmark_filter=mix_kernel/single"));
    // A file that cannot grow: its writes fail, as on a full disk.
    const std::string path = ::testing::TempDir() + "ratings_unwritable.json";
    // Going over the size limit raises SIGXFSZ, which would kill the runner. An ignored signal
    // stays ignored across exec, so the write fails with an error that the runner can report. The
    // limit is set in a subshell and applies to regular files, so the message can still leave
    // through the pipe.
    const program_run file = run_program("(trap '' XFSZ; ulimit -f 0; exec " + quick_run +
                                         " --benchmark_filter=mix_kernel/single --benchmark_out=" + path +
                                         ") 2>&1 >/dev/null");
    EXPECT_EQ(file.exit_status, 1);
    // Compared as a whole, so a second line or a repeated report of the same failure would not
    // pass.
    EXPECT_EQ(file.output, "error: the ratings could not be written to " + path + ": File too large\n");
}

}  // namespace
