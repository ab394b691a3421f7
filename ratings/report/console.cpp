#include "console.h"

#include "estimate.h"

#include <algorithm>
#include <cstdio>

namespace {

std::string format(const char* pattern, double a, double b = 0)
{
    char text[256];
    std::snprintf(text, sizeof text, pattern, a, b);
    return text;
}

std::string rate_text(const workload& w, double rate)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", w.decimals, rate);
    return text;
}

std::string range(const std::string& low, const std::string& high)
{
    return low + " to " + high;
}

struct column {
    const char* header;
    bool left;  // names and words; figures are aligned right
};

// A row of cells, or a name and one message that spans the other columns.
using row = std::vector<std::string>;

void write_table(std::ostream& out, const std::vector<column>& columns, const std::vector<row>& rows)
{
    std::vector<std::size_t> widths;
    for (const column& c : columns)
        widths.push_back(std::char_traits<char>::length(c.header));
    for (const row& r : rows)
        if (r.size() == columns.size())
            for (std::size_t k = 0; k < r.size(); ++k)
                widths[k] = std::max(widths[k], r[k].size());
    const auto line = [&](const std::vector<std::string>& cells) {
        std::string text;
        for (std::size_t k = 0; k < cells.size(); ++k) {
            const std::string pad(widths[k] - std::min(widths[k], cells[k].size()), ' ');
            const bool last = k + 1 == cells.size();
            text += columns[k].left ? cells[k] + (last ? "" : pad) : pad + cells[k];
            if (!last)
                text += "  ";
        }
        return text + "\n";
    };
    std::vector<std::string> headers;
    for (const column& c : columns)
        headers.push_back(c.header);
    out << line(headers);
    for (const row& r : rows) {
        if (r.size() == columns.size()) {
            out << line(r);
            continue;
        }
        const std::string name = r[0] + std::string(widths[0] - std::min(widths[0], r[0].size()) + 2, ' ');
        out << wrapped(name + r[1], console_width, std::string(name.size(), ' '));
    }
}

void write_single_copy_tables(std::ostream& out, const suite_results& results)
{
    std::vector<row> rows;
    for (const workload_result& r : results.workloads) {
        const workload& w = *r.work;
        if (!r.error.empty()) {
            rows.push_back({w.name, r.error});
            continue;
        }
        // The fast end of the time's interval is the high end of the rate's.
        rows.push_back({w.name, w.rate_label, rate_text(w, rate_at(w, r.times.time)),
                        range(rate_text(w, rate_at(w, r.times.high)), rate_text(w, rate_at(w, r.times.low))),
                        rate_text(w, rate_at(w, r.median)),
                        r.times.disturbed < 0 ? "-" : format("%.0f%%", 100 * r.times.disturbed)});
    }
    // Marked when the machine's speed changed beyond them: see the warning.
    const bool drifted = results.mode == run_mode::processes && results.drift.drifted;
    write_table(out,
                {{"Workload", true}, {"Unit", true}, {"Rating", false},
                 {drifted ? "95% within run*" : "95% within run", false}, {"Median", false}, {"Disturbed", false}},
                rows);
}

void write_copies_tables(std::ostream& out, const suite_results& results)
{
    std::vector<row> throughput_rows, copy_rows;
    std::vector<std::string> slow_cpus;
    for (const workload_result& r : results.workloads) {
        const workload& w = *r.work;
        if (!r.error.empty()) {
            throughput_rows.push_back({w.name, r.error});
            continue;
        }
        const throughput& t = r.copies;
        const auto copy = [&](int c) {
            return rate_text(w, t.copy_rates[static_cast<std::size_t>(c)]) + " #" + std::to_string(c);
        };
        throughput_rows.push_back({w.name, w.rate_label, rate_text(w, t.aggregate),
                                   range(rate_text(w, t.aggregate_low), rate_text(w, t.aggregate_high)),
                                   format("%.3f", t.efficiency),
                                   range(format("%.3f", t.efficiency_low), format("%.3f", t.efficiency_high))});
        copy_rows.push_back(
            {w.name, w.rate_label, rate_text(w, t.single), copy(t.slowest_copy), copy(t.fastest_copy)});
        if (t.slowest_cpu >= 0) {
            const auto s = static_cast<std::size_t>(t.slowest_cpu);
            double slowest_other = 0, fastest_other = 0;
            for (std::size_t c = 0; c < t.cpu_single.size(); ++c)
                if (c != s && t.cpu_single[c] > 0) {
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
                {{"Workload", true}, {"Unit", true}, {"Aggregate", false}, {"95% interval", false},
                 {"Efficiency", false}, {"95% interval", false}},
                throughput_rows);
    if (copy_rows.empty())
        return;
    out << "\n";
    write_table(out,
                {{"Workload", true}, {"Unit", true}, {"One copy alone", false}, {"Slowest copy", false},
                 {"Fastest copy", false}},
                copy_rows);
    for (const std::string& line : slow_cpus)
        out << wrapped("Slowest CPU: " + line, console_width, "  ");
}

void write_fact(std::ostream& out, const char* label, const std::string& value)
{
    const std::string indent(14, ' ');
    std::string head = std::string(label) + ":";
    head += std::string(indent.size() - std::min(indent.size(), head.size()), ' ');
    out << wrapped(head + value, console_width, indent);
}

}  // namespace

std::string wrapped(const std::string& text, std::size_t width, const std::string& indent)
{
    std::string lines, line;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(' ', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string word = text.substr(start, end - start);
        start = end + 1;
        const bool first_word = line.empty() || line == indent;
        if (!first_word && line.size() + 1 + word.size() > width) {
            lines += line + "\n";
            line = indent;
        }
        line += (line.empty() || line == indent ? "" : " ") + word;
    }
    return lines + line + "\n";
}

void write_console_header(std::ostream& out, const machine_facts& facts, const suite_results& results)
{
    const copies_plan& plan = results.plan;
    write_fact(out, "Processor",
               facts.processor + ", " +
                   (facts.logical_cores > 0 ? std::to_string(facts.logical_cores) : std::string("unknown")) +
                   " logical cores, " + (facts.mhz > 0 ? format("%.0f", facts.mhz) : std::string("unknown")) +
                   " MHz");
    write_fact(out, "Compiler", facts.compiler);
    write_fact(out, "Kernel flags", facts.kernel_flags);
    write_fact(out, "Addresses", facts.address_layout);
    if (facts.has_load_average)
        write_fact(out, "Load average", format("%.2f", facts.load_average));
    if (results.copies()) {
        const std::string n = std::to_string(plan.cpus.size());
        write_fact(out, "Copies",
                   n + " at once, one per CPU (CPUs " + cpu_list(plan.cpus) + "); each workload runs alone, then as " +
                       n + " copies measured together, over " + std::to_string(plan.windows) + " windows of " +
                       format("%.3g", plan.window_seconds) + " s in " + std::to_string(plan.rounds) +
                       " rounds through the workloads");
    }
    if (results.mode == run_mode::processes)
        write_fact(out, "Processes",
                   std::to_string(results.processes) + " of " + std::to_string(results.repetitions_per_process) +
                       " repetitions of every workload, one after another");
    out << "\n";
}

std::string interval_covers(const suite_results& results)
{
    if (results.copies())
        return format("The %.0f%% interval covers the noise of this run's common windows only, not a change of the "
                      "machine between runs.",
                      100 * interval_confidence);
    if (results.mode == run_mode::processes)
        return format("The %.0f%% interval within the run covers the spread between this run's processes, not a "
                      "change of the machine between runs: another run's rating may fall outside it, so compare runs "
                      "with compare_builds.py or with several runs a side.",
                      100 * interval_confidence);
    return format("The %.0f%% interval within the run covers the true rate at that share in this run only, not "
                  "another run's rating.",
                  100 * interval_confidence);
}

void write_console_results(std::ostream& out, const suite_results& results, const std::vector<notice>& notices)
{
    const int unrated = unrated_workloads(results);
    const bool rated = unrated < static_cast<int>(results.workloads.size());
    std::string meaning;
    if (results.copies()) {
        write_copies_tables(out, results);
        meaning = format("Aggregate: the summed rate of the copies that the fastest %.0f%% of the common windows "
                         "reached, with its %.0f%% interval; efficiency: the aggregate over ",
                         100 * rating_quantile, 100 * interval_confidence) +
                  std::to_string(results.plan.cpus.size()) +
                  " times the mean rate of one copy alone on each of their CPUs in turn. Every rate is in its row's unit: "
                  "higher is faster. " +
                  interval_covers(results);
    } else if (results.mode == run_mode::processes) {
        write_single_copy_tables(out, results);
        const std::size_t rank = process_rating_rank(static_cast<std::size_t>(results.processes));
        meaning = "Rating: the fastest third of the processes' ratings, rank " + std::to_string(rank) + " of " +
                  std::to_string(results.processes) + " from the fastest, " +
                  format("where a process's rating is the rate that the fastest %.0f%% of its repetitions reached, in "
                         "its row's unit (higher is faster). ",
                         100 * rating_quantile) +
                  interval_covers(results) +
                  format(" Disturbed: the share of repetitions more than %.0f%% slower than their process's rating.",
                         100 * disturbed_margin);
    } else {
        write_single_copy_tables(out, results);
        meaning = format("Rating: the rate that the fastest %.0f%% of the repetitions reached, in its row's unit "
                         "(higher is faster). ",
                         100 * rating_quantile) +
                  interval_covers(results) +
                  format(" Disturbed: the share of repetitions more than %.0f%% slower than the rating.",
                         100 * disturbed_margin);
    }
    out << "\n";
    if (rated)
        out << wrapped(meaning, console_width, "");
    if (results.earlier_runs > 0)
        out << format("This machine's runs have varied by %.1f %% over the last ", 100 * results.between_runs_spread)
            << results.earlier_runs << " runs.\n";
    if (unrated == 0)
        out << (results.copies() ? "Every copy of every workload computed its known result.\n"
                                 : "Every workload computed its known result.\n");
    else if (results.copies())
        out << unrated << " workload(s) have no valid throughput rating.\n";
    else
        out << unrated << " workload(s) computed a wrong result and have no valid rating.\n";
    for (const notice& n : notices)
        out << wrapped(notice_text(n), console_width, "  ");
}

void write_console_report(std::ostream& out, std::ostream&, const machine_facts& facts, const suite_results& results,
                          bool whole)
{
    if (whole)
        write_console_header(out, facts, results);
    write_console_results(out, results, notices_of(results, facts.frequency_scaling));
}

std::string version_text(const std::string& program, const machine_facts& facts)
{
    return program + " (synthbench) " + facts.version + "\nCompiler:     " + facts.compiler +
           "\nKernel flags: " + facts.kernel_flags +
           "\nLicence:      MIT; see the LICENSE file that comes with synthbench\n";
}
