/*
 * Turns a run's results into text for a person: machine facts, tables of rates, their meaning, a
 * verdict and the notices. write_console_report looks up its stream's style, writes the header if
 * asked, then the results, whose rows go through write_table. Text is wrapped and measured first
 * and coloured afterwards, since colour codes would count as columns. The style of standard output
 * is the one piece of state that changes, so show_standard_output_as must come before a report
 * written there. The version and system check texts share the wrapping but have no colour.
 */
#include "console.h"

#include "estimate.h"
#include "system_check.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <utility>

#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// The pattern may use one or both numbers; printf ignores an argument left over. Anything past 255
// characters is cut off, so the sentences of interval_covers, which pass through here, must stay
// shorter than that.
std::string format(const char* pattern, double a, double b = 0)
{
    char text[256];
    std::snprintf(text, sizeof text, pattern, a, b);
    return text;
}

std::string range(const std::string& low, const std::string& high)
{
    return low + " to " + high;
}

// The terminal's colours, each undone by plain.
const char* const plain = "\033[0m";
const char* const red = "\033[31m";
const char* const green = "\033[32m";
const char* const yellow = "\033[33m";
const char* const cyan = "\033[36m";

// The codes add bytes but no columns, so callers measure and pad the bare text and paint it last.
// A null colour leaves the text as it is, even where the style has colour.
std::string painted(const std::string& text, const char* colour, const console_style& style)
{
    return style.colour && colour != nullptr ? colour + text + plain : text;
}

// Each line of lines after indent, in the colour, which the line feeds are
// not; the first after first instead, when given, the others indented to
// its width.
void write_painted(std::ostream& out, const std::string& lines, const std::string& indent, const char* colour,
                   const console_style& style, const std::string& first = {})
{
    // The lines must end in a line feed, as those from wrapped do: without one, end would be npos
    // and start would come round to 0 again.
    for (std::size_t start = 0; start < lines.size();) {
        const std::size_t end = lines.find('\n', start);
        // first stands before the first line only; later lines get as many blanks as it has
        // characters, so a message stays aligned under its own start.
        out << (first.empty() ? indent : start == 0 ? first : std::string(first.size(), ' '))
            << painted(lines.substr(start, end - start), colour, style) << "\n";
        start = end + 1;
    }
}

// The colour that a share of disturbed repetitions is shown in: none when steady.
const char* colour_of(run_state state)
{
    // Steady leaves the switch for the null pointer below, which painted takes as no colour.
    switch (state) {
    case run_state::steady:
        break;
    case run_state::partly:
        return yellow;
    case run_state::throughout:
        return red;
    }
    return nullptr;
}

// The header is only pointed to, so a heading built at run time must outlive the write_table call
// that uses it.
struct column {
    const char* header;
    bool left;                   // names and words; figures are aligned right
    bool with_previous = false;  // shown beside the column before it, as an interval beside its figure
};

// A cell's text, and the colour it is shown in on a terminal, which takes
// no column.
struct cell {
    // Both constructors are implicit, so that a row can be written as a braced list of strings and
    // of pairs of text and colour.
    cell(std::string t, const char* c = nullptr) : text(std::move(t)), colour(c) {}
    // A literal needs a constructor of its own: going through std::string would take two
    // user-defined conversions, and the language makes only one implicitly.
    cell(const char* t) : text(t) {}
    std::string text;
    const char* colour = nullptr;
};

// A row of cells, or a name and one message that spans the other columns.
using row = std::vector<cell>;

// The columns of a table, the first in each group, in groups that each fit
// the width, as few as may be, a column that goes with the one before it
// (an interval with its figure) never apart from it; empty when a group of
// the first column and one other is wider.
std::vector<std::vector<std::size_t>> column_groups(const std::vector<column>& columns,
                                                    const std::vector<std::size_t>& widths, std::size_t width)
{
    std::vector<std::vector<std::size_t>> groups;
    std::vector<std::size_t> group = {0};
    // With widths 10, 8, 20 and 9, the third column tied to the second, and a width of 44, the
    // first group takes 10 + 10 + 22 = 42. The last column needs 11 more, so it starts a second
    // group beside column 0: {0, 1, 2} and {0, 3}.
    std::size_t used = widths[0];
    for (std::size_t k = 1; k < widths.size();) {
        // A column and the intervals tied to it are measured and placed as one block, each with
        // the two blanks that line puts between columns.
        std::size_t end = k + 1, needed = 2 + widths[k];
        for (; end < widths.size() && columns[end].with_previous; ++end)
            needed += 2 + widths[end];
        // A group that holds only the first column is not closed here, as it would become a table
        // of names without figures.
        if (group.size() > 1 && used + needed > width) {
            groups.push_back(group);
            group = {0};
            used = widths[0];
        }
        // Reached with a block too wide even for a fresh group. The empty result tells write_table
        // to give up columns altogether.
        if (used + needed > width)
            return {};
        for (; k < end; ++k)
            group.push_back(k);
        used += needed;
    }
    groups.push_back(group);
    return groups;
}

// A table of the columns. Where it is wider than the style's width, its
// columns are shown in several tables, each with the first; where even one
// column beside the first is too wide, each row is its name on a line of
// its own and the other cells, each after its header, wrapped below it.
void write_table(std::ostream& out, const std::vector<column>& columns, const std::vector<row>& rows,
                 const console_style& style)
{
    std::vector<std::size_t> widths;
    for (const column& c : columns)
        widths.push_back(std::char_traits<char>::length(c.header));
    // Only full rows widen the columns. A row is taken for a message when its size differs from
    // the number of columns, so a table of exactly two columns could not hold messages.
    for (const row& r : rows)
        if (r.size() == columns.size())
            for (std::size_t k = 0; k < r.size(); ++k)
                widths[k] = std::max(widths[k], r[k].text.size());
    const std::vector<std::vector<std::size_t>> groups = column_groups(columns, widths, style.width);
    if (groups.empty()) {
        for (const row& r : rows) {
            out << r[0].text << "\n";
            std::string cells;
            // A full row becomes "header: value" pairs joined by semicolons; a message row has no
            // header to show and gives its text alone.
            for (std::size_t k = 1; k < r.size(); ++k)
                cells += (k > 1 ? "; " : "") + (r.size() == columns.size() ? columns[k].header + std::string(": ") : "") +
                         r[k].text;
            // Two columns are kept back for the indent, which write_painted adds, and the min
            // keeps the unsigned subtraction from wrapping round. Joined cells lose their own
            // colours; only a message keeps its colour.
            write_painted(out, wrapped(cells, style.width - std::min<std::size_t>(style.width, 2), ""), "  ",
                          r.size() == columns.size() ? nullptr : r[1].colour, style);
        }
        return;
    }
    const auto line = [&](const row& cells, const std::vector<std::size_t>& group) {
        std::string text;
        for (std::size_t g = 0; g < group.size(); ++g) {
            const std::size_t k = group[g];
            // The padding is counted from the bare text and stays outside the painted part, so
            // that columns line up with and without colour.
            const std::string pad(widths[k] - std::min(widths[k], cells[k].text.size()), ' ');
            const bool last = g + 1 == group.size();
            const std::string shown = painted(cells[k].text, cells[k].colour, style);
            // A left-aligned cell at the end of a line gets no padding, which leaves no trailing
            // blanks.
            text += columns[k].left ? shown + (last ? "" : pad) : pad + shown;
            if (!last)
                text += "  ";
        }
        return text + "\n";
    };
    row headers;
    for (const column& c : columns)
        headers.emplace_back(c.header);
    for (std::size_t g = 0; g < groups.size(); ++g) {
        if (g > 0)
            out << "\n";
        out << line(headers, groups[g]);
        for (const row& r : rows) {
            if (r.size() == columns.size()) {
                out << line(r, groups[g]);
                continue;
            }
            // A message spans the columns of the first table only.
            if (g > 0)
                continue;
            // The name is filled up to the first column's width plus the gap of two, so the
            // message starts where the second column does. Passed as first, it also sets the
            // indent of the message's further lines.
            const std::string name =
                r[0].text + std::string(widths[0] - std::min(widths[0], r[0].text.size()) + 2, ' ');
            write_painted(out, wrapped(r[1].text, style.width - std::min(style.width, name.size()), ""), "",
                          r[1].colour, style, name);
        }
    }
}

// One row for each workload, in the order of the results. A workload with an error gives a name
// and a red message in place of its figures.
void write_single_copy_tables(std::ostream& out, const suite_results& results, const console_style& style)
{
    std::vector<row> rows;
    for (const workload_result& r : results.workloads) {
        const workload& w = *r.work;
        if (!r.error.empty()) {
            rows.push_back({w.name, {r.error, red}});
            continue;
        }
        // A negative share means that there is none to show: the cell gets a dash and no colour,
        // and judge_disturbance is not asked.
        const char* disturbed_colour = r.times.disturbed < 0 ? nullptr : colour_of(judge_disturbance(r.times.disturbed));
        // The fast end of the time's interval is the high end of the rate's.
        rows.push_back({w.name, rate_text(w, rate_at(w, r.times.time)),
                        range(rate_text(w, rate_at(w, r.times.high)), rate_text(w, rate_at(w, r.times.low))),
                        rate_text(w, rate_at(w, r.median)),
                        {r.times.disturbed < 0 ? "-" : format("%.0f%%", 100 * r.times.disturbed), disturbed_colour}});
    }
    // Marked when the machine's speed changed beyond them: see the warning.
    const bool drifted = results.mode == run_mode::processes && results.drift.drifted;
    // The heading claims 95% only where the intervals reach their confidence. It is a named string
    // because the column keeps just a pointer to its characters, which must last through
    // write_table.
    const std::string interval = std::string(intervals_confident(results) ? "95% within run" : "Range within run") +
                                 (drifted ? "*" : "");
    write_table(out,
                {{"Workload", true}, {"Rating", false}, {interval.c_str(), false, true},
                 {"Median rep.", false}, {"Disturbed", false}},
                rows, style);
}

// Fills two tables in one pass: throughput with efficiency, then one copy alone beside the slowest
// and fastest copies. Workloads with an error appear in the first only.
void write_copies_tables(std::ostream& out, const suite_results& results, const console_style& style)
{
    const char* interval = intervals_confident(results) ? "95% interval" : "Range";
    std::vector<row> throughput_rows, copy_rows;
    std::vector<std::string> slow_cpus;
    for (const workload_result& r : results.workloads) {
        const workload& w = *r.work;
        if (!r.error.empty()) {
            throughput_rows.push_back({w.name, {r.error, red}});
            continue;
        }
        const throughput& t = r.copies;
        // c is both the index into copy_rates and the number shown after the rate, so copies are
        // counted from 0.
        const auto copy = [&](int c) {
            return rate_text(w, t.copy_rates[static_cast<std::size_t>(c)]) + " #" + std::to_string(c);
        };
        throughput_rows.push_back({w.name, rate_text(w, t.aggregate),
                                   range(rate_text(w, t.aggregate_low), rate_text(w, t.aggregate_high)),
                                   format("%.3f", t.efficiency),
                                   range(format("%.3f", t.efficiency_low), format("%.3f", t.efficiency_high))});
        copy_rows.push_back({w.name, rate_text(w, t.single), copy(t.slowest_copy), copy(t.fastest_copy)});
        // A negative slowest_cpu means that no CPU stands out. Otherwise it is an index into
        // plan.cpus, and the number printed is the one found there, which need not equal the
        // index.
        if (t.slowest_cpu >= 0) {
            const auto s = static_cast<std::size_t>(t.slowest_cpu);
            double slowest_other = 0, fastest_other = 0;
            // Finds the range of the other CPUs, passing over rates that are not positive. With
            // rates 90, 100, 0 and 98 and s = 0, the range is 98 to 100; without the test the 0
            // would be taken as a rate.
            for (std::size_t c = 0; c < t.cpu_single.size(); ++c)
                if (c != s && t.cpu_single[c] > 0) {
                    // 0 stands for no rate seen yet, so the first one is taken as it is rather
                    // than compared with 0, which would win every min.
                    slowest_other = slowest_other > 0 ? std::min(slowest_other, t.cpu_single[c]) : t.cpu_single[c];
                    fastest_other = std::max(fastest_other, t.cpu_single[c]);
                }
            slow_cpus.push_back(std::string(w.name) + ": CPU " + std::to_string(results.plan.cpus[s]) +
                                " alone is slower than every other CPU beyond its interval: " +
                                rate_text(w, t.cpu_single[s]) + " " + w.rate_label + " (" +
                                range(rate_text(w, t.cpu_single_low[s]), rate_text(w, t.cpu_single_high[s])) +
                                "); the other CPUs alone " + range(rate_text(w, slowest_other), rate_text(w, fastest_other)) + ".");
        }
    }
    write_table(out,
                {{"Workload", true}, {"Aggregate", false}, {interval, false, true}, {"Efficiency", false},
                 {interval, false, true}},
                throughput_rows, style);
    // Empty when every workload had an error. slow_cpus is then empty too, as it is filled on the
    // same path, so nothing is lost by returning.
    if (copy_rows.empty())
        return;
    out << "\n";
    write_table(out, {{"Workload", true}, {"One copy alone", false}, {"Slowest copy", false}, {"Fastest copy", false}},
                copy_rows, style);
    for (const std::string& line : slow_cpus)
        out << wrapped("Slowest CPU: " + line, style.width, "  ");
}

// Values start at column 14: "Processor:" gets four blanks after it. A label of 13 or more
// characters would leave no blank before its value.
void write_fact(std::ostream& out, const char* label, const std::string& value, const console_style& style)
{
    const std::string indent(14, ' ');
    std::string head = std::string(label) + ":";
    head += std::string(indent.size() - std::min(indent.size(), head.size()), ' ');
    out << wrapped(head + value, style.width, indent);
}

// What the header's word for the address layout means for the figures.
std::string address_words(const std::string& layout)
{
    if (layout == "fixed")
        return layout + " (address-space randomisation off, so that every process lays out its data alike)";
    if (layout == "randomised")
        return layout + " (address-space randomisation on: a process's layout, and its speed, vary)";
    return layout;
}

// The words for the units that the tables rate in; a unit not named here
// is shown as it is.
const char* unit_words(const std::string& unit)
{
    // A linear search of a short table; the null result makes units_sentence print the unit
    // without an explanation.
    const struct {
        const char* unit;
        const char* words;
    } units[] = {
        {"kflops", "thousands of floating-point operations a second"},
        {"passes/sec", "passes of the integer benchmark a second"},
        {"KFlints/sec", "thousands of flints a second, a run of the mix being ten million"},
    };
    for (const auto& u : units)
        if (unit == u.unit)
            return u.words;
    return nullptr;
}

// One sentence naming each unit of the rated workloads once, with the
// families of workloads rated in it: "dense_solve in kflops (...)".
std::string units_sentence(const suite_results& results)
{
    // The two vectors run in parallel: families[k] belongs to units[k], both in the order in which
    // the results first mention them.
    std::vector<std::string> units;
    std::vector<std::vector<std::string>> families;
    for (const workload_result& r : results.workloads) {
        if (!r.error.empty())
            continue;
        const std::string name = r.work->name;
        // The family is the part before the first slash. A name without one gives npos, and substr
        // then takes the whole name.
        const std::string family = name.substr(0, name.find('/'));
        const auto unit = std::find(units.begin(), units.end(), r.work->rate_label);
        // Taken before push_back, which may invalidate the iterator. For a new unit it equals the
        // old size, which is the index of the entry about to be added.
        const std::size_t k = static_cast<std::size_t>(unit - units.begin());
        if (unit == units.end()) {
            units.push_back(r.work->rate_label);
            families.emplace_back();
        }
        if (std::find(families[k].begin(), families[k].end(), family) == families[k].end())
            families[k].push_back(family);
    }
    std::vector<std::string> parts;
    for (std::size_t k = 0; k < units.size(); ++k) {
        const char* words = unit_words(units[k]);
        parts.push_back(listed(families[k]) + " in " + units[k] + (words != nullptr ? std::string(" (") + words + ")" : ""));
    }
    // Ends in a blank because the callers join the next sentence straight on; with nothing rated
    // it adds nothing at all.
    return parts.empty() ? std::string() : "Units: " + listed(parts) + ". ";
}

}  // namespace

// The workload sets the number of decimals: with one, 1234.56 becomes "1234.6". The buffer holds
// 63 characters and longer text would be cut.
std::string rate_text(const workload& w, double rate)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", w.decimals, rate);
    return text;
}

// Fills each line greedily, counting bytes. "aaa bbb ccc" at width 7 with an indent of two blanks
// gives "aaa bbb", then "  ccc". Even an empty text gives one line feed, which the loops over its
// result rely on.
std::string wrapped(const std::string& text, std::size_t width, const std::string& indent)
{
    std::string lines, line;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(' ', start);
        if (end == std::string::npos)
            end = text.size();
        // Of several blanks in a row, each further one gives an empty word, which still adds its
        // blank. That keeps the padding after a label in write_fact.
        const std::string word = text.substr(start, end - start);
        start = end + 1;
        // A line that holds only the indent counts as empty, so a word too long for the width goes
        // there instead of leaving a blank line before it.
        const bool first_word = line.empty() || line == indent;
        if (!first_word && line.size() + 1 + word.size() > width) {
            lines += line + "\n";
            line = indent;
        }
        line += (line.empty() || line == indent ? "" : " ") + word;
    }
    return lines + line + "\n";
}

void write_console_header(std::ostream& out, const machine_facts& facts, const suite_results& results,
                          const console_style& style)
{
    const copies_plan& plan = results.plan;
    // A core count or clock that is not positive is shown as "unknown" rather than as a figure.
    write_fact(out, "Processor",
               facts.processor + ", " +
                   (facts.logical_cores > 0 ? std::to_string(facts.logical_cores) : std::string("unknown")) +
                   " logical cores, " + (facts.mhz > 0 ? format("%.0f", facts.mhz) : std::string("unknown")) +
                   " MHz",
               style);
    write_fact(out, "Compiler", facts.compiler, style);
    write_fact(out, "Kernel flags", facts.kernel_flags, style);
    write_fact(out, "Addresses", address_words(facts.address_layout), style);
    if (facts.has_load_average)
        write_fact(out, "Load average", format("%.2f", facts.load_average), style);
    if (results.copies()) {
        const std::string n = std::to_string(plan.cpus.size());
        write_fact(out, "Copies",
                   n + " at once, one per CPU (CPUs " + cpu_list(plan.cpus) + "); each workload runs alone, then as " +
                       n + " copies measured together, over " + std::to_string(plan.windows) + " windows of " +
                       format("%.3g", plan.window_seconds) + " s in " + std::to_string(plan.rounds) +
                       " rounds through the workloads",
                   style);
    }
    if (results.mode == run_mode::processes)
        write_fact(out, "Processes",
                   std::to_string(results.processes) + " of " + std::to_string(results.repetitions_per_process) +
                       " repetitions of every workload, one after another",
                   style);
    out << "\n";
}

// Works the notices out again on each call, so that headings, footer and notes follow one
// judgement. The false stands where write_console_report passes the machine's frequency scaling;
// only the two kinds tested here matter.
bool intervals_confident(const suite_results& results)
{
    for (const notice& n : notices_of(results, false))
        if (n.kind == notice_kind::too_few_processes || n.kind == notice_kind::too_few_repetitions)
            return false;
    return true;
}

std::string interval_covers(const suite_results& results)
{
    // For a run of copies, of processes and of one process.
    static const char* const confident[] = {
        "The %.0f%% interval covers the noise of this run's common windows only, not a change of the machine "
        "between runs.",
        "The %.0f%% interval within the run covers the spread between this run's processes, not a change of the "
        "machine between runs: another run's rating may fall outside it, so compare runs with compare_builds.py or "
        "with several runs a side.",
        "The %.0f%% interval within the run covers the true rate at that share in this run only, not another run's "
        "rating.",
    };
    static const char* const short_of_confidence[] = {
        "The range covers the noise of this run's common windows only, and with less than %.0f%% confidence (too "
        "few windows: see the note), not a change of the machine between runs.",
        "The range within the run, from the fastest process to the slowest, covers the spread between this run's "
        "processes with less than %.0f%% confidence (too few processes: see the note), and not a change of the "
        "machine between runs.",
        "The range within the run, from the fastest repetition to the slowest, covers the true rate at that share "
        "in this run with less than %.0f%% confidence (too few repetitions: see the note), and not another run's "
        "rating.",
    };
    // The index picks the same kind of run in both arrays, so their order must stay alike. Copies
    // are asked for first.
    const std::size_t mode = results.copies() ? 0 : results.mode == run_mode::processes ? 1 : 2;
    // Each sentence must hold exactly one number, the confidence in percent. The table headings
    // spell out 95%, so a change of interval_confidence has to reach them too.
    return format((intervals_confident(results) ? confident : short_of_confidence)[mode], 100 * interval_confidence);
}

void write_console_results(std::ostream& out, const suite_results& results, const std::vector<notice>& notices,
                           const console_style& style)
{
    const int unrated = unrated_workloads(results);
    // False when no workload has a rating; the explanation of the figures is then left out, while
    // the verdict and notices still follow.
    const bool rated = unrated < static_cast<int>(results.workloads.size());
    std::string meaning;
    if (results.copies()) {
        write_copies_tables(out, results, style);
        meaning = "The aggregate is how much work the " + std::to_string(results.plan.cpus.size()) +
                  " copies did together each second when nothing else held them back, and the efficiency that "
                  "aggregate over as many times one copy alone; higher is faster, and docs/copies.md says how "
                  "both are found. " +
                  units_sentence(results) + interval_covers(results);
    } else {
        write_single_copy_tables(out, results, style);
        const bool processes = results.mode == run_mode::processes;
        meaning = std::string("A rating is how fast a workload runs on this machine when nothing else slows it "
                              "down") +
                  (processes ? ", taken over " + std::to_string(results.processes) + " processes" : std::string()) +
                  "; higher is faster, and docs/ratings.md says how it is found. " + units_sentence(results) +
                  interval_covers(results) +
                  " Median rep.: the middle repetition's rate" +
                  (processes ? std::string(" over all the processes") : std::string()) +
                  ", below the rating and often below its interval, since slow repetitions count in it and not in "
                  "the rating." +
                  format(" Disturbed: the share of repetitions more than %.0f%% slower than ", 100 * disturbed_margin) +
                  (processes ? "their process's rating." : "the rating.");
    }
    out << "\n";
    if (rated)
        out << wrapped(meaning, style.width, "");
    // The spread is a fraction: 0.021 is shown as 2.1 %. It needs earlier runs to compare with, so
    // without them the sentence is dropped.
    if (results.earlier_runs > 0)
        out << wrapped(format("This machine's runs have varied by %.1f %% over the last ", 100 * results.between_runs_spread) +
                           std::to_string(results.earlier_runs) + " runs.",
                       style.width, "");
    std::string verdict;
    if (unrated == 0)
        verdict = results.copies() ? "Every copy of every workload computed its known result."
                                   : "Every workload computed its known result.";
    else
        verdict = std::to_string(unrated) + (results.copies() ? " workload(s) have no valid throughput rating."
                                                              : " workload(s) computed a wrong result and have no "
                                                                "valid rating.");
    write_painted(out, wrapped(verdict, style.width, ""), "", unrated == 0 ? green : red, style);
    for (const std::string& text : notice_lines(notices)) {
        const std::string lines = wrapped(text, style.width, "  ");
        // Only the label up to the first colon is coloured, after wrapping. Without a colon, npos
        // + 1 is 0, so the painted part is empty and the whole notice is written plain.
        const std::size_t colon = lines.find(':');
        const bool warning = lines.compare(0, 8, "warning:") == 0;
        out << painted(lines.substr(0, colon + 1), warning ? yellow : cyan, style) << lines.substr(colon + 1);
    }
}

namespace {

// Until show_standard_output_as replaces it, this is the default style: console_width columns and
// no colour.
console_style standard_output_style;

}  // namespace

// The values of the environment come in as arguments, and each may be null when its variable is
// not set.
console_style terminal_style(int fd, const char* columns, const char* no_color, const char* term,
                             colour_choice choice)
{
    console_style style;
    const bool terminal = isatty(fd) == 1;
    char* end = nullptr;
    const long given = columns != nullptr && *columns != '\0' ? std::strtol(columns, &end, 10) : 0;
    winsize size{};
    // The whole of COLUMNS must be a number from 1 to 10000, so "80x" is passed over for the
    // terminal's own width. end is still null when nothing was parsed, but given is then 0 and the
    // test stops before reading it.
    if (given > 0 && *end == '\0' && given <= 10000)
        style.width = static_cast<std::size_t>(given);
    else if (terminal && ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        style.width = size.ws_col;
    // An empty NO_COLOR counts as not set, and a missing TERM does not turn colour off. A choice
    // of always or never overrides both, and the terminal test as well.
    if (choice == colour_choice::automatic)
        style.colour = terminal && (no_color == nullptr || *no_color == '\0') &&
                       (term == nullptr || std::strcmp(term, "dumb") != 0);
    else
        style.colour = choice == colour_choice::always;
    return style;
}

void show_standard_output_as(const console_style& style)
{
    standard_output_style = style;
}

const console_style& style_of(const std::ostream& out)
{
    static const console_style plain_style;
    // Streams are told apart by address, so another stream that shares std::cout's buffer still
    // gets the plain style. Both styles are static, which keeps the returned reference valid.
    return &out == &std::cout ? standard_output_style : plain_style;
}

void write_console_report(std::ostream& out, std::ostream&, const machine_facts& facts, const suite_results& results,
                          bool whole)
{
    const console_style& style = style_of(out);
    if (whole)
        write_console_header(out, facts, results, style);
    // The notices are found here with the machine's frequency scaling, and passed on so that the
    // results only have to print them.
    write_console_results(out, results, notices_of(results, facts.frequency_scaling), style);
}

namespace {

// text wrapped to width columns less the indent's, each line after indent.
std::string indented(const std::string& indent, const std::string& text, std::size_t width)
{
    // Wrapped without an indent to the width that remains, then indented line by line, so that the
    // first line is indented as well.
    const std::string lines = wrapped(text, width - std::min(width, indent.size()), "");
    std::string out;
    for (std::size_t start = 0; start < lines.size();) {
        const std::size_t end = lines.find('\n', start) + 1;
        out += indent + lines.substr(start, end - start);
        start = end;
    }
    return out;
}

// text after head, wrapped under itself.
std::string headed(const std::string& head, const std::string& text, std::size_t width)
{
    // The first line's blanks are cut off and head, of the same length, takes their place. A head
    // of 14 characters at width 80 leaves 66 for the text on every line.
    return head + indented(std::string(head.size(), ' '), text, width).substr(head.size());
}

}  // namespace

// The three heads are padded to the same 14 characters, so their texts line up; a new one has to
// match.
std::string version_text(const std::string& program, const machine_facts& facts)
{
    return program + " (synthbench) " + facts.version + "\n" + headed("Compiler:     ", facts.compiler, console_width) +
           headed("Kernel flags: ", facts.kernel_flags, console_width) +
           headed("Licence:      ",
                  "MIT; the terms are in /usr/share/doc/synthbench/copyright (in share/doc/synthbench/ under another "
                  "prefix), or in LICENSE in the source",
                  console_width);
}

std::string system_check_text(const std::vector<system_condition>& conditions, std::size_t width)
{
    std::size_t name_width = 0;
    for (const system_condition& c : conditions)
        name_width = std::max(name_width, c.name.size());
    // Room for the longest name, its colon and a blank. With names of 4 and 9 characters, the
    // shorter gets six blanks after its colon, and both findings start at column 11.
    const std::string indent(name_width + 2, ' ');
    std::string text;
    bool steadier = false;
    for (const system_condition& c : conditions) {
        text += c.name + ":" + std::string(name_width - c.name.size() + 1, ' ') + c.found + "\n";
        if (!c.advice.empty()) {
            // The advice ends in a colon only when a command follows it.
            text += headed(indent + "-> ", c.advice + (c.command.empty() ? "" : ":"), width);
            // The three blanks match the width of "-> ", which puts the command under the advice's
            // text. It is not wrapped, so it may run past the width.
            if (!c.command.empty())
                text += indent + "   " + c.command + "\n";
        }
        // One condition with advice is enough to change the closing line.
        steadier = steadier || !c.advice.empty();
    }
    text += steadier ? "Nothing was changed; what is marked -> would make the figures steadier.\n"
                     : "Nothing was changed, and nothing found would make the figures steadier.\n";
    return text;
}
