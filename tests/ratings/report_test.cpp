// The reports as functions of results: hand-made results, small golden texts.

#include "benchmark_format.h"
#include "benchmark_records.h"
#include "console.h"
#include "estimate.h"
#include "json_reading.h"
#include "notices.h"
#include "progress.h"
#include "renderers.h"
#include "single_copy.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using entry = benchmark::BenchmarkReporter::Run;

// One unit counts for 10000 of the counter, so 1e-3 s per unit gives 1e7. The expected figures
// below, such as 1e4 / 1.3e-3, rest on this constant.
counter_values flints(double seconds)
{
    return {{"KFlints_per_sec", 10000 / seconds}};
}

// One unit is 1e5 passes, so the microseconds of one pass are seconds * 1e6 / 1e5, that is seconds
// * 10. At 2e-3 s the rate is 5e7 passes a second and a pass takes 0.02 us.
counter_values passes(double seconds)
{
    return {{"passes_per_sec", 1e5 / seconds}, {"us_per_pass", seconds * 10}};
}

std::string none() { return {}; }
void nothing() {}

// The first four functions do nothing, because the results are made by hand and not measured. The
// reports need the last one, which turns seconds per unit into counters, and the counter name
// after it, which picks the counter that is the rating. The 1 here and the 0 of integer are the
// decimals of a printed rate: 10000000.0 beside 50000000.
const workload mix = {"mix", {none, nothing, nothing, none, flints}, "KFlints_per_sec", "KFlints/sec", 1,
                      time_unit::microseconds};
const workload integer = {"integer", {none, nothing, nothing, none, passes}, "passes_per_sec", "passes/sec", 0,
                          time_unit::milliseconds};

// Fixed facts instead of those of the host, so that the golden texts are the same wherever the
// tests run.
machine_facts fixture_machine()
{
    machine_facts m;
    m.version = "0.1";
    m.compiler = "g++ 12.2.0";
    m.kernel_flags = "-O3 -DNDEBUG -ffp-contract=off";
    m.processor = "Fixture CPU";
    m.logical_cores = 4;
    m.mhz = 2500;
    m.address_layout = "fixed";
    return m;
}

// A rated single copy: the times of one unit in seconds.
workload_result rated(const workload& w, double time, double low, double high, double median, double disturbed)
{
    // The ends are those of the time, so they change places as rates: for integer a low of 1.98e-3
    // s becomes the high rate 50505051, and a high of 2.05e-3 s the low rate 48780488. The 150
    // repetitions are above the 72 that the notices ask for, so a result made here brings no note
    // about too few unless a test lowers the number.
    workload_result r;
    r.work = &w;
    r.times.time = time;
    r.times.low = low;
    r.times.high = high;
    r.times.disturbed = disturbed;
    r.median = median;
    r.repetitions = 150;
    return r;
}

// A non-empty error is what makes a result unrated. The times stay at their defaults, and the
// reports show the error in their place.
workload_result failed(const workload& w, const std::string& error)
{
    workload_result r;
    r.work = &w;
    r.error = error;
    return r;
}

suite_results single_copy_fixture()
{
    suite_results s;
    s.workloads = {rated(integer, 2e-3, 1.98e-3, 2.05e-3, 2.2e-3, 0.6), rated(mix, 1e-3, 0.999e-3, 1.001e-3, 1e-3, 0),
                   failed(mix, "invalid: mix_array[1] is 2.5 instead of 3")};
    // The failed result is moved to integer, so the fixture holds a rated and an unrated result of
    // the same workload. It must stay last: one test reaches it by its index and another removes
    // it with pop_back().
    s.workloads[2].work = &integer;
    return s;
}

// n windows of the same time per unit, in milliseconds.
copy_windows steady(double unit_ms, std::size_t n = 10, long long units = 4)
{
    // A window holds the total time of its units, not the time of one: steady(1) gives ten windows
    // of 4 units in 4 ms each, and steady(2) the same units in 8 ms. The two vectors run in
    // parallel, so a test that changes a window has to keep them the same length.
    copy_windows w;
    w.seconds.assign(n, unit_ms * 1e-3 * static_cast<double>(units));
    w.units.assign(n, units);
    return w;
}

// Four copies of mix on CPUs 0 to 3 and an unrated integer. The second copy takes 2 ms a unit and
// is the slowest of those running together, at 1e4 / 2e-3 = 5e6, a figure the JSON test expects.
suite_results copies_fixture()
{
    suite_results s;
    s.mode = run_mode::copies;
    s.plan.cpus = {0, 1, 2, 3};
    s.plan.windows = 10;
    s.plan.window_seconds = 0.02;
    s.plan.rounds = 5;
    workload_result r;
    r.work = &mix;
    // The first copy and the copies alone are slower window by window, so that
    // each interval has two distinct ends.
    copy_windows spread = steady(1);
    // The factor grows from 1 in the first window to 1.045 in the tenth. With equal windows the
    // low and high ends would coincide, and a report that swapped them would still pass.
    for (std::size_t k = 0; k < spread.seconds.size(); ++k)
        spread.seconds[k] *= 1 + 0.005 * static_cast<double>(k);
    // CPU 0 alone is a fifth slower than the others: the table names it.
    std::vector<copy_windows> alone(4, spread);
    for (double& seconds : alone[0].seconds)
        seconds *= 1.2;
    // The first list holds the copies running together and the second each one running alone, both
    // in the order of plan.cpus. Position k in either list therefore belongs to the CPU
    // plan.cpus[k].
    r.copies = rate_throughput({spread, steady(2), steady(1.25), steady(1)}, alone, rate_per_unit(mix));
    s.workloads = {r, failed(integer, "invalid: copy 1 (CPU 1): Int_Glob is 4 instead of 5")};
    return s;
}

// Four copies on CPUs 4 to 7, so that no CPU's number is its copy's index.
// The copy on CPU 6 was stopped for three of its ten windows; CPU 5 alone is
// the slowest, and the other three alone run at three rates.
suite_results copies_on_later_cpus_fixture()
{
    suite_results s = copies_fixture();
    s.plan.cpus = {4, 5, 6, 7};
    // A window in which the copy was stopped has neither units nor time. With three of ten such
    // windows the copy does 30% less work than its own pace, although the pace in its other
    // windows stays at 1.25 ms a unit.
    copy_windows stopped = steady(1.25);
    for (std::size_t k : {3u, 4u, 5u}) {
        stopped.units[k] = 0;
        stopped.seconds[k] = 0;
    }
    // Alone, the CPUs 4 to 7 take 1, 1.5, 1.1 and 1.25 ms a unit, which as rates are 1e7,
    // 6666666.7, 9090909.1 and 8e6. CPU 5 is thus the slowest, while its index in the plan is 1.
    s.workloads[0].copies = rate_throughput({steady(1), steady(2), stopped, steady(1)},
                                            {steady(1), steady(1.5), steady(1.1), steady(1.25)}, rate_per_unit(mix));
    return s;
}

// With one process the mode is one_process, so the same fixture also serves for a run that has no
// spread between processes. The disturbed shares of 0.02 and 0 are small enough for a steady
// verdict, which leaves the notices to the number of processes and the drift.
suite_results processes_fixture(int processes)
{
    suite_results s;
    s.mode = processes > 1 ? run_mode::processes : run_mode::one_process;
    s.processes = processes;
    s.repetitions_per_process = 5;
    s.workloads = {rated(integer, 2e-3, 1.98e-3, 2.05e-3, 2.2e-3, 0.02), rated(mix, 1e-3, 0.999e-3, 1.001e-3, 1e-3, 0)};
    // Replaces the 150 that rated() sets by the repetitions of the whole run, for example 65 for
    // 13 processes of five.
    for (workload_result& r : s.workloads)
        r.repetitions = static_cast<std::size_t>(5 * processes);
    return s;
}

// Goes through the overloads without a style, so the golden texts also pin down what the default
// style prints. The scaling flag is passed on to notices_of, which adds the frequency notice when
// it is set.
std::string console_text(const suite_results& s, bool scaling)
{
    std::ostringstream out;
    write_console_header(out, fixture_machine(), s);
    write_console_results(out, s, notices_of(s, scaling));
    return out.str();
}

TEST(ConsoleReport, ShowsRatesOfBothModesAsTheirGoldenTexts)
{
    // GOLDEN_DIR has to be a string literal, because it is joined to the file name by the compiler
    // and not at run time.
    EXPECT_TRUE(report_matches_golden(console_text(single_copy_fixture(), true), GOLDEN_DIR "/console_single.txt"));
    EXPECT_TRUE(report_matches_golden(console_text(copies_fixture(), false), GOLDEN_DIR "/console_copies.txt"));
    EXPECT_TRUE(
        report_matches_golden(console_text(processes_fixture(13), false), GOLDEN_DIR "/console_processes.txt"));
}

// A run of as many processes as asked, and as few repetitions in each.
TEST(Notices, TooFewProcessesAreNamedAndHowManyWouldDo)
{
    // The number needed is 11, so 9 lies below it and 11 is the first number that brings no note.
    const struct {
        int processes;
        const char* note;  // empty: none
    } cases[] = {
        {3, "note: 3 processes are too few for a 95% interval (11 are needed); the interval shown, from the fastest "
            "process to the slowest, covers less."},
        {9, "note: 9 processes are too few for a 95% interval (11 are needed)"},
        {11, ""},
        {13, ""},
    };
    for (const auto& c : cases) {
        const std::vector<notice> notices = notices_of(processes_fixture(c.processes), false);
        std::string first = notices.empty() ? "" : notice_text(notices[0]);
        // Compares the start of the first notice, as far as the expected text goes, so a case may
        // give just the part it is about, as the one of 9 processes does.
        EXPECT_EQ(first.substr(0, std::string(c.note).size()), c.note) << c.processes;
        // Three processes make 15 repetitions in all, fewer than the 72 a single process needs.
        // The interval of a run of processes comes from the processes, so the number of
        // repetitions must not bring a note of its own.
        for (const notice& n : notices)
            EXPECT_NE(n.kind, notice_kind::too_few_repetitions) << c.processes << ": five repetitions a process are enough";
    }
}

std::string console_text(const suite_results& s, bool scaling, const console_style& style)
{
    std::ostringstream out;
    write_console_header(out, fixture_machine(), s, style);
    write_console_results(out, s, notices_of(s, scaling), style);
    return out.str();
}

// Splits at any run of white space, line breaks and indents included. Two texts that differ only
// in where they wrap therefore give equal lists.
std::vector<std::string> words_of(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

// At each width every line fits, but a word longer than a line, and no word
// is broken: a table too wide for the width is shown row by row, and the
// notes keep every word of a report that need not wrap.
TEST(ConsoleReport, FitsTheWidthWithTheLargestFigures)
{
    // Fifteen copies of a machine far faster than any today, and a long error.
    suite_results single = single_copy_fixture();
    // At 1e-6 s a unit the rate of integer is 1e11, a number of twelve digits, and the interval
    // has two numbers of that size. The error of 300 letters without a blank is the word that no
    // width here can hold.
    single.workloads[0] = rated(integer, 1e-6, 0.9e-6, 1.1e-6, 1.2e-6, 0.99);
    single.workloads[2].error = "invalid: " + std::string(300, 'x') + " and more words after it to wrap";
    suite_results copies = copies_fixture();
    copies.plan.cpus.assign(15, 0);
    // The CPUs become 0 to 14, so that some of the names in the table have two digits.
    for (int k = 0; k < 15; ++k)
        copies.plan.cpus[static_cast<std::size_t>(k)] = k;
    // One unit in 1e-9 s makes 1e13 a copy and 1.5e14 for the fifteen together. Together and alone
    // are the same windows, so the efficiency is exactly 1.000, the figure looked for further
    // down.
    copies.workloads[0].copies = rate_throughput(std::vector<copy_windows>(15, steady(1e-6)),
                                                 std::vector<copy_windows>(15, steady(1e-6)), 1e4);
    // The copies are equally fast, so the slowest is set by hand to one whose number has two
    // digits.
    copies.workloads[0].copies.slowest_copy = 14;
    for (const suite_results& s : {single, copies, single_copy_fixture(), copies_fixture(), processes_fixture(13)})
        for (std::size_t width : {console_width, std::size_t{120}, std::size_t{50}}) {
            const std::string text = console_text(s, true, {width, false});
            std::istringstream lines(text);
            std::string line;
            while (std::getline(lines, line)) {
                // A line is let off the width only if it holds the long word whole. Had the word
                // been broken, no line would contain 300 letters in a row, and its pieces would be
                // measured like any other line.
                const bool unbreakable = line.find(std::string(300, 'x')) != std::string::npos;
                EXPECT_TRUE(unbreakable || line.size() <= width) << width << ": " << line;
            }
            // A width of 100000 is beyond any line here, so this text is the unwrapped one to
            // compare with. The footer begins at the last blank line; the tables before it are
            // left out because their layout, and with it their words, may change with the width.
            const std::string wide = console_text(s, true, {100000, false});
            const std::string footer = text.substr(text.rfind("\n\n"));
            EXPECT_EQ(words_of(footer), words_of(wide.substr(wide.rfind("\n\n")))) << width << ":" << footer;
        }
    // Figures of today's machine in a table of 80 columns.
    EXPECT_NE(console_text(processes_fixture(13), false).find("\nWorkload "), std::string::npos);
    // Too wide: the efficiency and its interval in a table of their own, or
    // each row stacked where no two columns fit.
    EXPECT_NE(console_text(copies, false).find("\n\nWorkload  Efficiency           Range\nmix            1.000  1.000 to "
                                               "1.000\n"),
              std::string::npos)
        << console_text(copies, false);
    // Thirty columns hold no two columns of the table, so the row is stacked under its name. The
    // heading itself wraps between within and run, and what follows is indented by two blanks.
    EXPECT_NE(console_text(single_copy_fixture(), false, {30, false})
                  .find("\n\ninteger\n  Rating: 50000000; 95% within\n  run: 48780488 to 50505051;\n"),
              std::string::npos)
        << console_text(single_copy_fixture(), false, {30, false});
}

// On a terminal the verdicts and warnings are coloured, and the colours take
// no column: without them the text is the plain one.
TEST(ConsoleReport, ColoursVerdictsAndWarningsOnlyWhenAsked)
{
    // The fixture has a disturbed workload and an unrated one, so both the yellow of warnings and
    // the red of errors occur. Code 33 is yellow, 31 red and 36 cyan.
    suite_results s = single_copy_fixture();
    const std::string plain = console_text(s, true, {console_width, false});
    const std::string coloured = console_text(s, true, {console_width, true});
    EXPECT_EQ(plain.find('\033'), std::string::npos) << plain;
    // Takes out the colour sequences, which are an escape, a bracket, numbers and an m. Equality
    // with the plain text shows that padding and wrapping were worked out without them; had they
    // been counted as columns, the lines would break elsewhere.
    EXPECT_EQ(std::regex_replace(coloured, std::regex("\033\\[[0-9;]*m"), ""), plain);
    for (const char* painted : {"\033[33mwarning:\033[0m integer: the machine was busy", "\033[33m60%\033[0m\n",
                                "  \033[31minvalid: mix_array[1] is 2.5 instead of 3\033[0m\n",
                                "\033[31m1 workload(s) computed a wrong result and have no valid rating.\033[0m\n"})
        EXPECT_NE(coloured.find(painted), std::string::npos) << painted << " in\n" << coloured;
    EXPECT_NE(console_text(copies_fixture(), false, {console_width, true}).find("\033[36mnote:\033[0m 10 repetitions"),
              std::string::npos);
}

// The width and colour of standard output, from the environment and what
// the descriptor is: a pipe here, so never the terminal's.
TEST(ConsoleReport, TheStyleFollowsColumnsNoColorAndTheChoice)
{
    int pipe_ends[2];
    // ASSERT and not EXPECT, since without a pipe there is no descriptor to ask about. The checks
    // in the loop below are EXPECTs, which do not return early, so both ends are closed even after
    // a failure.
    ASSERT_EQ(pipe(pipe_ends), 0);
    // A width is taken from columns only if the whole text is a positive number that fits: 0, 12x,
    // the empty text and twenty nines all fall back to console_width. The choice of always wins
    // over no_color and over a dumb terminal, and automatic gives no colour because a pipe is no
    // terminal.
    const struct {
        const char* columns;
        const char* no_color;
        const char* term;
        colour_choice choice;
        std::size_t width;
        bool colour;
    } cases[] = {
        {nullptr, nullptr, "xterm", colour_choice::automatic, console_width, false},
        {"120", nullptr, "xterm", colour_choice::automatic, 120, false},
        {"0", nullptr, "xterm", colour_choice::automatic, console_width, false},
        {"12x", nullptr, "xterm", colour_choice::automatic, console_width, false},
        {"", nullptr, "xterm", colour_choice::automatic, console_width, false},
        {"99999999999999999999", nullptr, "xterm", colour_choice::automatic, console_width, false},
        {nullptr, nullptr, "xterm", colour_choice::always, console_width, true},
        {nullptr, "1", "dumb", colour_choice::always, console_width, true},
        {nullptr, nullptr, "xterm", colour_choice::never, console_width, false},
    };
    for (const auto& c : cases) {
        const console_style style = terminal_style(pipe_ends[1], c.columns, c.no_color, c.term, c.choice);
        EXPECT_EQ(style.width, c.width) << (c.columns ? c.columns : "unset");
        EXPECT_EQ(style.colour, c.colour) << (c.columns ? c.columns : "unset");
    }
    close(pipe_ends[0]);
    close(pipe_ends[1]);
}

TEST(ConsoleReport, WrapsAtBlanksAndIndentsWhatFollows)
{
    // The cases sit on the limits. In width 7 the first line, "one two", and the indented "
    // three" both have exactly seven characters, and "ab cd" fits in 5 but not in 4. In width 3
    // the indented words are too long and are printed whole all the same, because a line is broken
    // only at a blank.
    const struct {
        const char* text;
        std::size_t width;
        const char* lines;
    } cases[] = {
        {"one two three", 20, "one two three\n"},
        {"one two three", 7, "one two\n  three\n"},
        {"one two three", 3, "one\n  two\n  three\n"},
        {"unbreakable", 4, "unbreakable\n"},
        {"ab cd", 5, "ab cd\n"},
        {"ab cd", 4, "ab\n  cd\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wrapped(c.text, c.width, "  "), c.lines) << c.text << " in " << c.width;
}

TEST(Notices, SayHowMuchWasSlowAndWhetherToQuote)
{
    const suite_results s = single_copy_fixture();
    std::vector<notice> notices = notices_of(s, false);
    // Of the three results only integer, with a share of 0.6, is worth a notice: mix has a share
    // of 0 and the last one is unrated. The ASSERT also guards the indexing below.
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].kind, notice_kind::partly_disturbed);
    const std::string partly = notice_text(notices[0]);
    EXPECT_NE(partly.find("warning: integer: the machine was busy during part of the run: 60% of the repetitions "
                          "were more than 5% slower"),
              std::string::npos)
        << partly;
    EXPECT_NE(partly.find("The rating comes from the undisturbed part."), std::string::npos) << partly;

    // Now mix is disturbed as well and has 20 repetitions. The order is part of what is checked:
    // the note on repetitions first, then the workloads in their own order, which puts mix at
    // index 2 behind integer, and the frequency notice last.
    suite_results busy = s;
    busy.workloads[1].times.disturbed = 0.95;
    busy.workloads[1].repetitions = 20;
    notices = notices_of(busy, true);
    ASSERT_EQ(notices.size(), 4u);
    EXPECT_EQ(notices[0].kind, notice_kind::too_few_repetitions);
    EXPECT_EQ(notice_text(notices[0]), "note: 20 repetitions are too few for a 95% interval (72 are needed); the "
                                       "interval shown covers less.");
    EXPECT_EQ(notices[2].kind, notice_kind::disturbed_throughout);
    const std::string throughout = notice_text(notices[2]);
    EXPECT_NE(throughout.find("95% of the repetitions"), std::string::npos) << throughout;
    EXPECT_NE(throughout.find("no undisturbed part was found. Do not quote this rating"), std::string::npos)
        << throughout;
    EXPECT_EQ(notices[3].kind, notice_kind::frequency_scaling);
}

// Several workloads busy alike are one warning that names each with its
// share; a kind with one workload keeps its own words, and the order stays.
TEST(Notices, TheConsoleGroupsTheWorkloadsOfOneWarning)
{
    // After the kind and the subject come the share, the repetitions made and the repetitions
    // needed; the last two matter to the first notice alone. The three partly disturbed workloads
    // are not adjacent, so joining neighbours would not be enough.
    const std::vector<notice> notices = {
        {notice_kind::too_few_repetitions, {}, 0, 20, 72},
        {notice_kind::partly_disturbed, "integer", 0.6},
        {notice_kind::disturbed_throughout, "dense", 0.9},
        {notice_kind::partly_disturbed, "mix", 0.114},
        {notice_kind::partly_disturbed, "dense/single", 0.2},
        {notice_kind::frequency_scaling, {}},
    };
    const std::vector<std::string> lines = notice_lines(notices);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], notice_text(notices[0]));
    // The joined line stands where the first of its kind stood, before dense, which came second.
    // Names are separated by commas with "and" before the last, and 0.114 is rounded to 11%.
    EXPECT_EQ(lines[1], "warning: the machine was busy during part of the run of integer (60%), mix (11%) and "
                        "dense/single (20%): that share of each one's repetitions was more than 5% slower than the "
                        "rating. Their ratings come from the undisturbed part.");
    EXPECT_EQ(lines[2], notice_text(notices[2]));
    EXPECT_EQ(lines[3], notice_text(notices[5]));
    // Each subject of a stalled copy holds a workload, a copy and a CPU, and has to survive the
    // joining whole. Two subjects are joined by "and" without a comma.
    const std::vector<std::string> stalled = notice_lines({{notice_kind::copy_stalled, "mix: copy 0 (CPU 0)", 0.3},
                                                           {notice_kind::copy_stalled, "mix: copy 2 (CPU 2)", 0.25},
                                                           {notice_kind::disturbed_throughout, "a", 0.9},
                                                           {notice_kind::disturbed_throughout, "b", 0.8}});
    ASSERT_EQ(stalled.size(), 2u);
    // rfind with position 0 can match nowhere but at the start, so a result of 0 means that the
    // line begins with this text.
    EXPECT_EQ(stalled[0].rfind("warning: mix: copy 0 (CPU 0) (30%) and mix: copy 2 (CPU 2) (25%) did that much less "
                               "work",
                               0),
              0u)
        << stalled[0];
    EXPECT_EQ(stalled[1].rfind("warning: the machine was busy throughout the run of a (90%) and b (80%): ", 0), 0u)
        << stalled[1];
    EXPECT_NE(stalled[1].find("Do not quote these ratings"), std::string::npos) << stalled[1];
}

TEST(Notices, RoundTheShareToTheNearestPercent)
{
    // The blank before each number keeps a longer one from matching, as 67% would inside 167%. The
    // cases round both ways: 0.254 goes down to 25, 2/3 up to 67 and 0.996 up to 100, while 137 of
    // 150 is 0.913 and becomes 91.
    const struct {
        notice_kind kind;
        double share;
        const char* percent;
    } cases[] = {
        {notice_kind::partly_disturbed, 2.0 / 3, " 67% of "},
        {notice_kind::partly_disturbed, 0.254, " 25% of "},
        {notice_kind::disturbed_throughout, 0.996, " 100% of "},
        {notice_kind::disturbed_throughout, 137.0 / 150, " 91% of "},
    };
    for (const auto& c : cases) {
        const std::string text = notice_text({c.kind, "mix", c.share});
        EXPECT_NE(text.find(c.percent), std::string::npos) << c.share << ": " << text;
    }
}

TEST(Results, TheExitStatusFollowsTheUnratedWorkloads)
{
    suite_results s = single_copy_fixture();
    EXPECT_EQ(unrated_workloads(s), 1);
    EXPECT_EQ(exit_status(s), 1);
    // Removes the one failed result, which stands last. The rated ones remain, disturbed share and
    // all: a busy machine does not change the exit status.
    s.workloads.pop_back();
    EXPECT_EQ(exit_status(s), 0);
}

// Google Benchmark's entries of one manually timed workload, a repetition
// and its aggregates: times of 150 repetitions of 4 units each.
std::vector<entry> fixture_entries()
{
    std::vector<entry> runs;
    entry repetition;
    repetition.run_name.function_name = "mix";
    repetition.run_name.time_type = "manual_time";
    repetition.iterations = 4;
    // The accumulated time covers the 4 iterations, so one unit takes 1e-3 s, which agrees with
    // the rate of 1e7 below.
    repetition.real_accumulated_time = 4e-3;
    repetition.counters["KFlints_per_sec"] = 1e7;
    runs.push_back(repetition);
    const struct {
        const char* name;
        double seconds;
    } aggregates[] = {{"mean", 1.2e-3},         {"median", 1.3e-3},     {"rating", 1e-3},
                      {"rating_low", 0.9e-3},   {"rating_high", 1.1e-3}, {"disturbed", 0.6}};
    for (const auto& a : aggregates) {
        entry run = repetition;
        run.run_type = entry::RT_Aggregate;
        run.aggregate_name = a.name;
        run.iterations = 150;
        // Readers divide the accumulated time by the iterations, so the time of one unit is
        // multiplied by 150 here to come out again as a.seconds.
        run.real_accumulated_time = a.seconds * 150;
        // Google Benchmark's statistic of the counter, which is not the rate of the time.
        run.counters["KFlints_per_sec"] = 42;
        runs.push_back(run);
    }
    // The last aggregate is disturbed, a share and not a time per unit. It is stored without the
    // factor of 150, and the result is expected to hold 0.6 as it stands here.
    runs.back().real_accumulated_time = 0.6;
    return runs;
}

TEST(SingleCopyResult, GivesEachAggregateTheCountersOfItsTime)
{
    // Follows the entries both ways: result_of_entries reads them into a result, and records_of
    // turns that result back into entries for the reporters. Seven entries go in and six come out,
    // because the disturbed share becomes a counter of the rating.
    const workload_result r = result_of_entries(mix, fixture_entries());
    EXPECT_EQ(r.error, "");
    EXPECT_DOUBLE_EQ(r.times.time, 1e-3);
    EXPECT_DOUBLE_EQ(r.times.low, 0.9e-3);
    EXPECT_DOUBLE_EQ(r.times.high, 1.1e-3);
    EXPECT_DOUBLE_EQ(r.median, 1.3e-3);
    EXPECT_DOUBLE_EQ(r.times.disturbed, 0.6);
    EXPECT_EQ(r.repetitions, 150u);
    suite_results single;
    const std::vector<entry> records = records_of(r, single, 0);
    ASSERT_EQ(records.size(), 6u) << "the disturbed share is no entry of its own";
    EXPECT_EQ(records[0].benchmark_name(), "mix") << "no /manual_time in the name";
    EXPECT_DOUBLE_EQ(records[0].counters.at("KFlints_per_sec").value, 1e7) << "a repetition's rate of its time";
    // The aggregates made from times get the rate of their own time instead of the 42 in the
    // fixture: the median gives 1e4 / 1.3e-3 = 7692307.7. The mean keeps its 42. The low end of
    // the time has the higher rate, about 11111111 against 9090909 for the high end.
    const struct {
        const char* aggregate;
        double rate;
    } aggregates[] = {{"mean", 42}, {"median", 1e4 / 1.3e-3}, {"rating", 1e7}, {"rating_low", 1e4 / 0.9e-3},
                      {"rating_high", 1e4 / 1.1e-3}};
    for (std::size_t k = 0; k < 5; ++k) {
        const entry& e = records[k + 1];
        EXPECT_EQ(e.aggregate_name, aggregates[k].aggregate);
        // Google Benchmark's own statistic keeps its statistic of the counter.
        EXPECT_DOUBLE_EQ(e.counters.at("KFlints_per_sec").value, aggregates[k].rate) << e.aggregate_name;
        EXPECT_DOUBLE_EQ(e.real_accumulated_time / static_cast<double>(e.iterations),
                         fixture_entries()[k + 1].real_accumulated_time / 150)
            << e.aggregate_name;
        EXPECT_EQ(e.counters.count("disturbed"), e.aggregate_name == "rating" ? 1u : 0u) << e.aggregate_name;
    }
    EXPECT_DOUBLE_EQ(records[3].counters.at("disturbed").value, 0.6) << "a counter of the rating";

    // The error on the repetition alone decides: the aggregates after it are still in the list,
    // yet the result is unrated and gives a single record.
    std::vector<entry> invalid = fixture_entries();
    invalid[0].error_occurred = true;
    invalid[0].error_message = "invalid: mix_array[1] is 2.5 instead of 3";
    const workload_result wrong = result_of_entries(mix, invalid);
    EXPECT_EQ(wrong.error, invalid[0].error_message);
    const std::vector<entry> error_records = records_of(wrong, single, 0);
    ASSERT_EQ(error_records.size(), 1u) << "an unrated workload is one entry, its error";
    EXPECT_TRUE(error_records[0].error_occurred);
    EXPECT_EQ(error_records[0].error_message, invalid[0].error_message);
}

std::string benchmark_text(const suite_results& s, const char* format)
{
    // The initializer of a static local runs once, so the context is added by the first call, with
    // the results of that call, and not again for later ones. The tests of the context therefore
    // ask benchmark_context directly and do not read it from this text.
    static const bool context = (add_benchmark_context(fixture_machine(), s), true);
    (void)context;
    // What the renderer writes to the second stream is dropped; callers get the report alone.
    std::ostringstream out, context_out;
    renderer_named(format)->render(out, context_out, fixture_machine(), s, true);
    return out.str();
}

// The markdown table: a row per workload, whatever its name or its error
// holds, the rate's interval from its slow end, and the notes as items.
TEST(MarkdownFormat, OneRowPerWorkloadWithItsPipesEscaped)
{
    // The name has both characters that need escaping. The pipe becomes \| and the backslash is
    // doubled, since a single one could be read as the escape of what follows it. The unit has a
    // pipe too, and the error below a line break that would end the row.
    const workload piped = {"mix|pipe\\d", {none, nothing, nothing, none, flints}, "KFlints_per_sec", "K|s", 1,
                            time_unit::microseconds};
    suite_results s;
    s.workloads = {rated(piped, 1e-3, 0.999e-3, 1.001e-3, 1e-3, 0), rated(integer, 2e-3, 1.98e-3, 2.05e-3, 2.2e-3, 0.6),
                   failed(integer, "invalid: a|b is 2\ninstead of 3")};
    std::ostringstream out, context_out;
    renderer_named("markdown")->render(out, context_out, fixture_machine(), s, true);
    // The interval starts at the slow end: 1e4 / 1.001e-3 = 9990010.0 comes before 1e4 / 0.999e-3
    // = 10010010.0. The unrated row keeps its unit, shows a dash for the interval and has its
    // error as the verdict, with the line break turned into a blank.
    EXPECT_EQ(out.str(), "| Workload | Rating | Unit | 95% interval | Verdict |\n"
                         "|---|---:|---|---:|---|\n"
                         "| mix\\|pipe\\\\d | 10000000.0 | K\\|s | 9990010.0 to 10010010.0 | steady |\n"
                         "| integer | 50000000 | passes/sec | 48780488 to 50505051 | partly disturbed |\n"
                         "| integer | invalid | passes/sec | - | invalid: a\\|b is 2 instead of 3 |\n"
                         "\n" +
                             interval_covers(s) +
                             "\n\n- " + notice_text(notices_of(s, false).at(0)) + "\n");
    EXPECT_EQ(context_out.str(), "");
    // Every row has the header's six pipes once the escaped ones are left out.
    std::istringstream lines(out.str());
    std::string line;
    // Five lines are the header, the rule below it and the three workloads.
    for (int k = 0; k < 5 && std::getline(lines, line); ++k) {
        std::size_t pipes = 0;
        // A pipe separates cells unless a backslash stands before it, and it does so again if that
        // backslash is itself preceded by one, because the pair is then an escaped backslash.
        for (std::size_t i = 0; i < line.size(); ++i)
            pipes += line[i] == '|' && (i == 0 || line[i - 1] != '\\' || (i >= 2 && line[i - 2] == '\\'));
        EXPECT_EQ(pipes, 6u) << line;
    }
}

TEST(MarkdownFormat, ARunOfCopiesShowsTheAggregate)
{
    const suite_results s = copies_fixture();
    std::ostringstream out, context_out;
    renderer_named("markdown")->render(out, context_out, fixture_machine(), s, true);
    const throughput& t = s.workloads[0].copies;
    char row[160];
    // The line break in front ties the match to the start of a row. One decimal is what mix asks
    // for, and the text stops before the verdict, which is not checked here.
    std::snprintf(row, sizeof row, "\n| mix | %.1f | KFlints/sec | %.1f to %.1f | ", t.aggregate, t.aggregate_low,
                  t.aggregate_high);
    EXPECT_NE(out.str().find(row), std::string::npos) << row << "\n" << out.str();
    EXPECT_NE(out.str().find(interval_covers(s)), std::string::npos) << out.str();
}

TEST(BenchmarkFormat, CarriesTheThroughputOfEveryWorkloadAndNamesTheWrongCopy)
{
    const suite_results s = copies_fixture();
    const std::vector<json_value> entries = benchmark_entries(benchmark_text(s, "json"));
    // Three entries for mix, its rating and the two ends, and one for the unrated integer.
    ASSERT_EQ(entries.size(), 4u);
    const char* names[] = {"mix_rating", "mix_rating_low", "mix_rating_high"};
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(entries[k]["name"].text, names[k]);
        EXPECT_EQ(entries[k]["run_type"].text, "aggregate");
        EXPECT_EQ(entries[k]["copies"].number_value, 4);
    }
    const throughput& t = s.workloads[0].copies;
    // The fast end of the time carries the high ends of the rates.
    const struct {
        double time, aggregate, efficiency;
    } ends[] = {{t.together.time, t.aggregate, t.efficiency},
                {t.together.low, t.aggregate_high, t.efficiency_high},
                {t.together.high, t.aggregate_low, t.efficiency_low}};
    // If the two ends were equal, the crossed pairs above would hold even for a report that did
    // not cross them.
    ASSERT_LT(t.aggregate_low, t.aggregate_high) << "the fixture has a spread";
    ASSERT_LT(t.efficiency_low, t.efficiency_high) << "the fixture has a spread";
    for (std::size_t k = 0; k < 3; ++k) {
        // The factor 1e6 is there because mix reports its times in microseconds.
        EXPECT_DOUBLE_EQ(entries[k]["real_time"].number_value, ends[k].time * 1e6) << names[k];
        EXPECT_DOUBLE_EQ(entries[k]["aggregate_KFlints_per_sec"].number_value, ends[k].aggregate) << names[k];
        EXPECT_DOUBLE_EQ(entries[k]["efficiency"].number_value, ends[k].efficiency) << names[k];
    }
    // The plain counter is the rate of one copy at the common time, and the aggregate counter
    // checked above is that of the copies together.
    EXPECT_DOUBLE_EQ(entries[0]["KFlints_per_sec"].number_value, 1e4 / t.together.time);
    EXPECT_DOUBLE_EQ(entries[0]["slowest_copy_KFlints_per_sec"].number_value, 5e6);
    EXPECT_EQ(entries[3]["error_message"].text, "invalid: copy 1 (CPU 1): Int_Glob is 4 instead of 5");
    // The invalid entry is no aggregate, so its repetition index is printed.
    EXPECT_EQ(entries[3]["repetition_index"].number_value, 0);
}

TEST(ConsoleReport, NamesTheSlowestCpuAndAStalledCopyByTheirCpus)
{
    const suite_results s = copies_on_later_cpus_fixture();
    // An index into plan.cpus and not a CPU number: index 1 is CPU 5, which is the name the text
    // must use.
    ASSERT_EQ(s.workloads[0].copies.slowest_cpu, 1);
    std::string text = console_text(s, false);
    // Joins wrapped lines again by replacing each line break and its two blanks with one blank, so
    // that the sentences can be searched whole at the default width.
    for (std::size_t wrap = text.find("\n  "); wrap != std::string::npos; wrap = text.find("\n  ", wrap))
        text.replace(wrap, 3, " ");
    EXPECT_NE(text.find("\nSlowest CPU: mix: CPU 5 alone is slower than every other CPU beyond its interval: "
                        "6666666.7 KFlints/sec (6666666.7 to 6666666.7); the other CPUs alone 8000000.0 to "
                        "10000000.0.\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\nwarning: mix with 4 copies: copy 2 (CPU 6) did 30% less work than its own pace"),
              std::string::npos)
        << text;
}

// The rating entry's time and rate are those of the aggregate, charged with
// the stalled copy's lost work, and each CPU's lone rate is named by the CPU.
TEST(BenchmarkFormat, ChargesAStalledCopyAndNamesEachCpusRateByItsNumber)
{
    const suite_results s = copies_on_later_cpus_fixture();
    const throughput& t = s.workloads[0].copies;
    ASSERT_GT(t.stalled[2], 0.25);
    const std::vector<json_value> entries = benchmark_entries(benchmark_text(s, "json"));
    ASSERT_EQ(entries[0]["name"].text, "mix_rating");
    // The time is worked back from the aggregate: 4 copies doing 1e4 a unit at an aggregate of
    // 2e7, for example, would take 2e-3 s, or 2000 us, a unit. Since the aggregate has lost the
    // work of the stalled copy, the time grows by as much, and time and rate agree.
    EXPECT_DOUBLE_EQ(entries[0]["real_time"].number_value, 4 * rate_per_unit(mix) / t.aggregate * 1e6);
    EXPECT_DOUBLE_EQ(entries[0]["KFlints_per_sec"].number_value, t.aggregate / 4);
    // The same times a unit that the fixture gives the copies alone; a change there has to be made
    // here too.
    const double alone_ms[] = {1, 1.5, 1.1, 1.25};
    for (int c = 0; c < 4; ++c) {
        // The fixture's CPUs start at 4, so copy c has the counter of CPU c + 4. A counter ending
        // in cpu0 would mean that the index was used instead.
        const std::string counter = "single_copy_KFlints_per_sec_cpu" + std::to_string(c + 4);
        ASSERT_TRUE(entries[0].has(counter)) << counter;
        EXPECT_DOUBLE_EQ(entries[0][counter].number_value, 1e4 / (alone_ms[c] * 1e-3)) << counter;
    }
    EXPECT_FALSE(entries[0].has("single_copy_KFlints_per_sec_cpu0"));
}

TEST(BenchmarkFormat, TheContextCarriesEachVerdictAndTheNotes)
{
    // The cases 0.24 and 0.25 fix the limit: a share of exactly 0.25 is already partly disturbed.
    const struct {
        double disturbed;
        const char* verdict;
    } cases[] = {{0, "steady"}, {0.24, "steady"}, {0.25, "partly disturbed"}, {0.6, "partly disturbed"},
                 {0.95, "not to be quoted"}};
    for (const auto& c : cases) {
        suite_results s;
        s.workloads = {rated(mix, 1e-3, 0.9e-3, 1.1e-3, 1e-3, c.disturbed), failed(integer, "invalid: wrong")};
        std::map<std::string, std::string> context;
        for (const auto& e : benchmark_context(fixture_machine(), s))
            EXPECT_TRUE(context.insert(e).second) << "one " << e.first;
        EXPECT_EQ(context["verdict mix"], c.verdict) << c.disturbed;
        EXPECT_EQ(context.count("verdict integer"), 0u) << "an unrated workload has no verdict";
        std::string notes;
        for (const notice& n : notices_of(s, false))
            notes += (notes.empty() ? "" : "\n") + notice_text(n);
        // Counted before the next line reads it, because operator[] on a map adds a missing key
        // with an empty value.
        EXPECT_EQ(context.count("notes"), notes.empty() ? 0u : 1u);
        EXPECT_EQ(context["notes"], notes) << c.disturbed;
    }
    suite_results copies = copies_fixture();
    copies.workloads[0].copies.together.disturbed = 0.95;
    // The windows in the fixture remain ten, so the 20 in the note below can come only from the
    // plan.
    copies.plan.windows = 20;
    std::map<std::string, std::string> context;
    for (const auto& e : benchmark_context(fixture_machine(), copies))
        context.insert(e);
    EXPECT_EQ(context["verdict mix"], "not to be quoted") << "the copies together";
    EXPECT_EQ(context["copies"], "4");
    const std::string notes = context["notes"];
    EXPECT_EQ(notes.find("note: 20 repetitions are too few"), 0u) << notes;
    EXPECT_NE(notes.find("\nwarning: mix with 4 copies: the machine was busy throughout"), std::string::npos)
        << notes;
}

// Every mode's interval says, in the footer and in the JSON alike, that it
// covers this run and not a change of the machine between runs; none claims
// to hold another run's rating, which reruns fell inside only about half the
// time.
TEST(ConsoleReport, TheIntervalSaysWhatItCoversInTheFooterAndTheJson)
{
    const struct {
        const char* mode;
        suite_results results;
        const char* covers;
    } cases[] = {{"processes", processes_fixture(13), "the spread between this run's processes"},
                 {"single", single_copy_fixture(), "in this run only, not another run's rating"},
                 {"copies", copies_fixture(), "this run's common windows only, and with less than 95% confidence"},
                 {"3 processes", processes_fixture(3), "with less than 95% confidence (too few processes"}};
    for (const auto& c : cases) {
        std::map<std::string, std::string> context;
        for (const auto& e : benchmark_context(fixture_machine(), c.results))
            context.insert(e);
        const std::string covers = context["interval_covers"];
        EXPECT_EQ(covers, interval_covers(c.results)) << c.mode;
        EXPECT_NE(covers.find(c.covers), std::string::npos) << c.mode << ": " << covers;
        // A run of several processes or of copies must also rule out a change between runs in so
        // many words.
        if (c.results.copies() || c.results.mode == run_mode::processes) {
            EXPECT_NE(covers.find("not a change of the machine between runs"), std::string::npos) << c.mode;
        }
        std::string text = console_text(c.results, false);
        // Turns the lines into one, so that a wrapped sentence can be searched. The indent of a
        // wrapped line remains as extra blanks, which is why only the first 30 characters of the
        // sentence are looked for.
        for (char& ch : text)
            ch = ch == '\n' ? ' ' : ch;
        EXPECT_EQ(text.find("another run's rating with"), std::string::npos) << c.mode << ": " << text;
        EXPECT_NE(text.find(covers.substr(0, 30)), std::string::npos) << c.mode << ": " << text;
        // Short of its confidence, the interval is no 95% one in the table either.
        const bool confident = intervals_confident(c.results);
        EXPECT_EQ(confident, c.mode == std::string("processes") || c.mode == std::string("single")) << c.mode;
        const std::size_t table = text.find(" Workload ");
        // Cuts from the heading to the end of the word mix in the table. The footer has to stay
        // out of it, because its sentence may say 95% even where the column must not.
        const std::string header = text.substr(table, text.find(' ', text.find(" mix ", table) + 1) - table);
        EXPECT_EQ(header.find("95%") != std::string::npos, confident) << c.mode << ": " << header;
        EXPECT_EQ(header.find(" Range") != std::string::npos, !confident) << c.mode << ": " << header;
    }
}

// The README's example run and the runner's page say the interval's words
// as the runner does: its example footer is the runner's sentence, its
// column the runner's name.
TEST(ConsoleReport, TheDocsSayTheIntervalsWordsAsTheRunnerDoes)
{
    // Reads a file as words with single blanks between them, so that a sentence is found wherever
    // the document breaks its lines. A file that cannot be opened gives an empty text, which the
    // ASSERTs below report before anything is searched.
    const auto words = [](const std::string& path) {
        std::ifstream in(path);
        std::ostringstream text;
        text << in.rdbuf();
        std::string joined;
        for (char ch : text.str()) {
            if (ch != '\n' && ch != ' ')
                joined += ch;
            else if (!joined.empty() && joined.back() != ' ')
                joined += ' ';
        }
        return joined;
    };
    const std::string readme = words(GOLDEN_DIR "/../../../README.md");
    const std::string page = words(GOLDEN_DIR "/../../../docs/ratings.md");
    ASSERT_FALSE(readme.empty());
    ASSERT_FALSE(page.empty());
    EXPECT_NE(readme.find(interval_covers(processes_fixture(13))), std::string::npos);
    EXPECT_NE(readme.find(" 95% within run "), std::string::npos);
    EXPECT_NE(page.find("| 95% within run |"), std::string::npos);
    for (const std::string& doc : {readme, page})
        EXPECT_EQ(doc.find("holds another run's rating with 95%"), std::string::npos);
}

// The runs' shape and drift are in the context: how many processes and
// repetitions each, and for a run of processes the change of the machine's
// speed and whether it went beyond the intervals.
TEST(BenchmarkFormat, TheContextCarriesTheProcessesAndTheDrift)
{
    // The change is a signed fraction, -0.08 for 8% slower. The last case sets a drift on a run of
    // one process, where it must show up neither in the context nor as a warning.
    const struct {
        int processes;
        bool drifted;
        double change;
        const char* drift;    // nullptr: none in the context
        const char* flagged;
    } cases[] = {
        {13, false, 0.004, "0.004", "false"},
        {13, true, -0.08, "-0.08", "true"},
        {9, true, 0.125, "0.125", "true"},
        {1, true, -0.08, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        suite_results s = processes_fixture(c.processes);
        s.drift = {c.drifted, c.change};
        std::map<std::string, std::string> context;
        for (const auto& e : benchmark_context(fixture_machine(), s))
            EXPECT_TRUE(context.insert(e).second) << "one " << e.first;
        EXPECT_EQ(context["processes"], std::to_string(c.processes));
        EXPECT_EQ(context["repetitions_per_process"], "5");
        // Both counts come before the reads through operator[], which would add the missing keys.
        EXPECT_EQ(context.count("drift"), c.drift ? 1u : 0u) << c.processes;
        EXPECT_EQ(context.count("drifted"), c.flagged ? 1u : 0u) << c.processes;
        if (c.drift != nullptr) {
            EXPECT_EQ(context["drift"], c.drift);
            EXPECT_EQ(context["drifted"], c.flagged);
        }
        const bool warned = context["notes"].find("warning: the machine's speed changed by about ") != std::string::npos;
        EXPECT_EQ(warned, c.drifted && c.processes > 1) << c.processes << ": " << context["notes"];
    }
}

// A drifted run marks its intervals and says why below the table, in the
// drift's own words.
TEST(ConsoleReport, MarksTheIntervalsOfADriftedRun)
{
    suite_results s = processes_fixture(13);
    const std::string steady = console_text(s, false);
    // The star takes the place of one blank before the heading, 95% within run* below, so the
    // column keeps its right edge and the table its width.
    EXPECT_NE(steady.find("\nWorkload      Rating           95% within run  Median rep.  Disturbed\n"),
              std::string::npos)
        << steady;
    EXPECT_EQ(steady.find("run*"), std::string::npos) << steady;
    s.drift = {true, -0.21};
    const std::string drifted = console_text(s, false);
    EXPECT_NE(drifted.find("\nWorkload      Rating          95% within run*  Median rep.  Disturbed\n"),
              std::string::npos)
        << drifted;
    // Undoes the wrapping before the search. The text gives the change without its sign, 21 % for
    // -0.21.
    EXPECT_NE(std::regex_replace(drifted, std::regex("\n  "), " ")
                  .find("\nwarning: " + drift_text(s.drift) + ". The intervals (marked *) do not cover that change.\n"),
              std::string::npos)
        << drifted;
    EXPECT_EQ(drift_text(s.drift), "the machine's speed changed by about 21 % during the run; compare only with runs "
                                   "made beside it");
}

TEST(BenchmarkFormat, TheDisturbedShareIsACounterOfTheRatingAndNoTime)
{
    suite_results single;
    single.workloads = {result_of_entries(mix, fixture_entries())};
    suite_results copies = copies_fixture();
    copies.workloads[0].copies.together.disturbed = 0.3;
    copies.workloads[0].copies.alone.disturbed = 0.1;
    // The results are held by reference, so single and copies have to outlive the table.
    const struct {
        const suite_results& results;
        double disturbed;
        const char* alone;  // the counter of the copy alone, if any
    } cases[] = {{single, 0.6, nullptr}, {copies, 0.3, "disturbed_alone"}};
    for (const auto& c : cases) {
        for (const json_value& e : benchmark_entries(benchmark_text(c.results, "json"))) {
            const std::string aggregate = e.has("aggregate_name") ? e["aggregate_name"].text : "";
            EXPECT_NE(aggregate, "disturbed") << "an aggregate whose time is a share";
            if (aggregate == "rating") {
                EXPECT_DOUBLE_EQ(e["disturbed"].number_value, c.disturbed) << e["name"].text;
                if (c.alone != nullptr) {
                    EXPECT_DOUBLE_EQ(e[c.alone].number_value, 0.1);
                }
            } else if (e["run_name"].text == "mix") {
                EXPECT_FALSE(e.has("disturbed")) << e["name"].text;
            }
        }
        const std::string csv = benchmark_text(c.results, "csv");
        // No row may be named after the share, while the header, the text up to the first line
        // break, must have a column for it.
        EXPECT_EQ(csv.find("_disturbed\""), std::string::npos) << csv;
        EXPECT_NE(csv.substr(0, csv.find('\n')).find("\"disturbed\""), std::string::npos) << csv;
    }
}

TEST(Progress, SaysTheShareDoneAndTheTimeLeftAtThePaceSoFar)
{
    // The time left is elapsed * (1 - share) / share: 8 s at 0.4 leave 12 s, and 130 s at 0.25
    // leave 390 s, or 6 min 30 s. A share of 0 gives no pace to go by. The percentage is rounded
    // down, so 0.999 shows 99% and not a finished run, and a share above 1 counts as 100%.
    const struct {
        double share, elapsed;
        const char* line;
    } cases[] = {
        {0, 3, "mix: 0% done, time left not yet known"},
        {0.4, 8, "mix: 40% done, about 12 s left"},
        {0.999, 100, "mix: 99% done, under 1 s left"},
        {0.25, 130, "mix: 25% done, about 6 min 30 s left"},
        {0.5, 59.4, "mix: 50% done, about 59 s left"},
        {1.5, 10, "mix: 100% done, under 1 s left"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(progress_line("mix", c.share, c.elapsed), c.line) << c.share;
}

std::string written(const std::function<void(progress&)>& use, bool shown)
{
    std::FILE* file = std::tmpfile();
    // ASSERT cannot be used in a function that returns a value, so the check is followed by a
    // return of its own.
    EXPECT_NE(file, nullptr);
    if (file == nullptr)
        return {};
    {
        // The block ends the progress before the file is read, so anything its destructor writes
        // is in the text too.
        progress p(shown, file);
        use(p);
    }
    // A stream that was written to has to be repositioned before it is read, and the text is
    // wanted from its start.
    std::rewind(file);
    std::string text;
    // An int and not a char, so that EOF differs from every byte of the file.
    for (int c; (c = std::fgetc(file)) != EOF;)
        text += static_cast<char>(c);
    std::fclose(file);
    return text;
}

TEST(Progress, RewritesOneLineAndErasesItOnlyWhenShown)
{
    const auto run = [](progress& p) {
        p.step("mix", 0);
        // At once again: not worth rewriting the line.
        p.step("integer", 0.01);
        p.erase();
        p.erase();
    };
    // The carriage return goes to the start of the line and \033[K clears it. The second step
    // leaves no trace because it follows the first at once, and the second erase() writes nothing
    // because the line is already gone.
    EXPECT_EQ(written(run, true), "\r\033[Kmix: 0% done, time left not yet known\r\033[K");
    EXPECT_EQ(written(run, false), "");
    EXPECT_EQ(written([](progress& p) { p.erase(); }, true), "") << "nothing to erase";
}

TEST(BenchmarkFormat, OneCsvHeaderNamesTheCountersOfEveryWorkload)
{
    suite_results s;
    // Both results come from entries named mix, but the name in the report is that of the
    // workload, so a row integer_rating is expected. The two workloads have different counters,
    // and the single header must hold those of both.
    s.workloads = {result_of_entries(mix, fixture_entries()), result_of_entries(integer, fixture_entries())};
    const std::string csv = benchmark_text(s, "csv");
    const std::string header = csv.substr(0, csv.find('\n'));
    for (const char* counter : {"\"KFlints_per_sec\"", "\"passes_per_sec\"", "\"us_per_pass\""})
        EXPECT_NE(header.find(counter), std::string::npos) << header;
    EXPECT_NE(csv.find("\n\"integer_rating\","), std::string::npos) << csv;
}

}  // namespace
