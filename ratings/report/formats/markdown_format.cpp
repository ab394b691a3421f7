// A run as one Markdown table, to paste into an issue or a page: each
// workload's rating, unit, interval and verdict, then what the interval
// covers and the run's notes.

#include "console.h"
#include "notices.h"
#include "renderers.h"

namespace {

// A pipe or a backslash escaped and a line break a blank, so that a name
// cannot end its cell or its row.
std::string markdown_cell(const std::string& text)
{
    std::string cell;
    for (char c : text) {
        if (c == '|' || c == '\\')
            cell += '\\';
        cell += c == '\n' || c == '\r' ? ' ' : c;
    }
    return cell;
}

// A run of copies shows the aggregate, as the console's first table.
void write_markdown(std::ostream& out, std::ostream&, const machine_facts& facts, const suite_results& results, bool)
{
    out << "| Workload | Rating | Unit | 95% interval | Verdict |\n"
        << "|---|---:|---|---:|---|\n";
    for (const workload_result& r : results.workloads) {
        const workload& w = *r.work;
        out << "| " << markdown_cell(w.name) << " | ";
        if (!r.error.empty()) {
            out << "invalid | " << markdown_cell(w.rate_label) << " | - | " << markdown_cell(r.error) << " |\n";
            continue;
        }
        double rating = 0, low = 0, high = 0, disturbed = 0;
        if (results.copies()) {
            rating = r.copies.aggregate;
            low = r.copies.aggregate_low;
            high = r.copies.aggregate_high;
            disturbed = r.copies.together.disturbed;
        } else {
            // The fast end of the time's interval is the high end of the rate's.
            rating = rate_at(w, r.times.time);
            low = rate_at(w, r.times.high);
            high = rate_at(w, r.times.low);
            disturbed = r.times.disturbed;
        }
        out << rate_text(w, rating) << " | " << markdown_cell(w.rate_label) << " | " << rate_text(w, low) << " to "
            << rate_text(w, high) << " | " << (disturbed < 0 ? "-" : verdict_text(judge_disturbance(disturbed)))
            << " |\n";
    }
    out << "\n" << interval_covers(results) << "\n";
    const std::vector<notice> notices = notices_of(results, facts.frequency_scaling);
    if (!notices.empty())
        out << "\n";
    for (const notice& n : notices)
        out << "- " << notice_text(n) << "\n";
}

const renderer_registration row(4, {"markdown", nullptr, write_markdown});

}  // namespace
