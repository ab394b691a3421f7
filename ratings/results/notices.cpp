/*
 * Turns the figures of a finished run into the notes and warnings shown beside them. notices_of
 * compares the results with the thresholds and returns unworded records in display order.
 * notice_text words a single record, while notice_lines walks the whole list and merges records of
 * one kind about several subjects, using grouped_text and listed. Nothing is kept between calls,
 * so the order of the lines follows from the order of the records alone.
 */
#include "notices.h"

#include "estimate.h"

#include <cmath>
#include <cstdio>

namespace {

// A copy that lost more than this share of its work was stalled, not slowed.
constexpr double stalled_warning_share = disturbed_margin;

// Adds at most one notice: a share of 0.3 gives partly_disturbed, 0.95 gives disturbed_throughout,
// and 0.1 is steady and gives none.
void add_disturbance(std::vector<notice>& notices, const std::string& subject, double disturbed)
{
    const run_state state = judge_disturbance(disturbed);
    if (state == run_state::partly)
        notices.push_back({notice_kind::partly_disturbed, subject, disturbed});
    else if (state == run_state::throughout)
        notices.push_back({notice_kind::disturbed_throughout, subject, disturbed});
}

}  // namespace

// The loop collects the notices of the workloads and tracks the smallest sample on the way. The
// one note about sample size is then inserted in front of them, and drift and frequency scaling
// follow at the end.
std::vector<notice> notices_of(const suite_results& results, bool frequency_scaling)
{
    std::vector<notice> notices;
    std::size_t fewest_repetitions = 0;
    for (const workload_result& r : results.workloads) {
        // Without a rating there is nothing to qualify, and the repetitions of a failed workload
        // must not lower the smallest sample.
        if (!r.error.empty())
            continue;
        if (results.copies()) {
            const std::string copies = " with " + std::to_string(results.plan.cpus.size()) + " copies";
            add_disturbance(notices, r.work->name + copies, r.copies.together.disturbed);
            add_disturbance(notices, r.work->name + std::string(" alone"), r.copies.alone.disturbed);
            // The windows are a run of copies' repetitions.
            fewest_repetitions = static_cast<std::size_t>(results.plan.windows);
            // The index is the copy's number, so plan.cpus must have an entry for every element of
            // stalled.
            for (std::size_t c = 0; c < r.copies.stalled.size(); ++c)
                if (r.copies.stalled[c] > stalled_warning_share)
                    notices.push_back({notice_kind::copy_stalled,
                                       r.work->name + copies + ": copy " + std::to_string(c) + " (CPU " +
                                           std::to_string(results.plan.cpus[c]) + ")",
                                       r.copies.stalled[c]});
            continue;
        }
        if (r.times.disturbed >= 0)
            add_disturbance(notices, r.work->name, r.times.disturbed);
        // Zero stands for no sample seen yet, so the first rated workload sets the minimum. When
        // none was rated it stays 0 and the note about repetitions is left out.
        if (fewest_repetitions == 0 || r.repetitions < fewest_repetitions)
            fewest_repetitions = r.repetitions;
    }
    // Here the interval is made of ranks of process ratings, so the number of processes decides,
    // however many repetitions each one ran.
    if (results.mode == run_mode::processes) {
        const auto processes = static_cast<std::size_t>(results.processes);
        // Steps of two keep the count odd or even as it was: from 5 the search passes 7 and 9 and
        // stops at 11, from 6 it stops at 10. A sufficient count stays unchanged, which is how the
        // test below knows to add nothing.
        std::size_t enough = processes;
        while (!process_interval_ranks(enough).full_confidence)
            enough += 2;
        if (enough != processes)
            notices.insert(notices.begin(), {notice_kind::too_few_processes, {}, 0, processes, enough});
    } else if (fewest_repetitions > 0 && !interval_ranks(fewest_repetitions).full_confidence) {
        // The low end needs a rank with 0.95^n at most 0.025, which first holds at n = 72, so a
        // sample of 20 is reported as needing 72.
        std::size_t enough = fewest_repetitions;
        while (!interval_ranks(enough).full_confidence)
            ++enough;
        notices.insert(notices.begin(), {notice_kind::too_few_repetitions, {}, 0, fewest_repetitions, enough});
    }
    // For this kind share carries the signed change, such as -0.08, not a share of repetitions.
    if (results.mode == run_mode::processes && results.drift.drifted)
        notices.push_back({notice_kind::machine_drift, {}, results.drift.change});
    if (frequency_scaling)
        notices.push_back({notice_kind::frequency_scaling, {}});
    return notices;
}

std::string notice_text(const notice& n)
{
    // Each kind needs its own case below, as only those fill the buffer; snprintf cuts a longer
    // text to 511 characters.
    char text[512];
    const int percent = static_cast<int>(std::lround(100 * n.share));
    const int margin = static_cast<int>(std::lround(100 * disturbed_margin));
    switch (n.kind) {
    case notice_kind::partly_disturbed:
        std::snprintf(text, sizeof text,
                      "warning: %s: the machine was busy during part of the run: %d%% of the repetitions were more "
                      "than %d%% slower than the rating. The rating comes from the undisturbed part.",
                      n.subject.c_str(), percent, margin);
        break;
    case notice_kind::disturbed_throughout:
        std::snprintf(text, sizeof text,
                      "warning: %s: the machine was busy throughout the run: %d%% of the repetitions were more than "
                      "%d%% slower than the rating, and no undisturbed part was found. Do not quote this rating; "
                      "run again on a quieter machine.",
                      n.subject.c_str(), percent, margin);
        break;
    case notice_kind::too_few_repetitions:
        std::snprintf(text, sizeof text,
                      "note: %zu repetitions are too few for a %.0f%% interval (%zu are needed); the interval shown "
                      "covers less.",
                      n.sample_size, 100 * interval_confidence, n.needed);
        break;
    case notice_kind::too_few_processes:
        std::snprintf(text, sizeof text,
                      "note: %zu processes are too few for a %.0f%% interval (%zu are needed); the interval shown, "
                      "from the fastest process to the slowest, covers less.",
                      n.sample_size, 100 * interval_confidence, n.needed);
        break;
    case notice_kind::copy_stalled:
        std::snprintf(text, sizeof text,
                      "warning: %s did %d%% less work than its own pace over the common interval: it was stopped or "
                      "kept off its CPU. The aggregate and the efficiency count that work as lost.",
                      n.subject.c_str(), percent);
        break;
    // Passes the unrounded, signed share on, since drift_text words the change itself.
    case notice_kind::machine_drift:
        std::snprintf(text, sizeof text, "warning: %s. The intervals (marked *) do not cover that change.",
                      drift_text({true, n.share}).c_str());
        break;
    case notice_kind::frequency_scaling:
        std::snprintf(text, sizeof text,
                      "warning: CPU frequency scaling is on, so the clock rate, and with it every rating, may change "
                      "during the run");
        break;
    }
    return text;
}

namespace {

// The text of several notices of one kind, each subject with its share.
std::string grouped_text(notice_kind kind, const std::vector<std::string>& subjects)
{
    const std::string margin = std::to_string(std::lround(100 * disturbed_margin));
    switch (kind) {
    case notice_kind::partly_disturbed:
        return "warning: the machine was busy during part of the run of " + listed(subjects) +
               ": that share of each one's repetitions was more than " + margin +
               "% slower than the rating. Their ratings come from the undisturbed part.";
    case notice_kind::disturbed_throughout:
        return "warning: the machine was busy throughout the run of " + listed(subjects) +
               ": that share of each one's repetitions was more than " + margin +
               "% slower than the rating, and no undisturbed part was found. Do not quote these ratings; run "
               "again on a quieter machine.";
    case notice_kind::copy_stalled:
        return "warning: " + listed(subjects) +
               " did that much less work than their own pace over the common interval: they were stopped or kept "
               "off their CPU. The aggregate and the efficiency count that work as lost.";
    // The empty text also tells notice_lines that this kind is never merged.
    default:
        return {};
    }
}

}  // namespace

// "a", "a and b", "a, b and c".
std::string listed(const std::vector<std::string>& items)
{
    std::string text;
    // The first item is tested before the last, so a single item gets no "and".
    for (std::size_t k = 0; k < items.size(); ++k)
        text += (k == 0 ? "" : k + 1 == items.size() ? " and " : ", ") + items[k];
    return text;
}

std::vector<std::string> notice_lines(const std::vector<notice>& notices)
{
    std::vector<std::string> lines;
    // Marks the notices already covered by an earlier merged line.
    std::vector<bool> said(notices.size(), false);
    for (std::size_t k = 0; k < notices.size(); ++k) {
        if (said[k])
            continue;
        const notice_kind kind = notices[k].kind;
        std::vector<std::string> subjects;
        // Starts at k itself, so a merged line stands where the first notice of its kind stood.
        // Shares of 0.3 for a and 0.4 for b give "a (30%) and b (40%)". A kind that is not merged
        // leaves subjects empty and marks nothing, so each of its notices gets its own line.
        for (std::size_t j = k; j < notices.size(); ++j)
            if (notices[j].kind == kind && !grouped_text(kind, {}).empty()) {
                subjects.push_back(notices[j].subject + " (" + std::to_string(std::lround(100 * notices[j].share)) +
                                   "%)");
                said[j] = true;
            }
        // A lone subject keeps the singular wording of notice_text, with its own percentage.
        lines.push_back(subjects.size() > 1 ? grouped_text(kind, subjects) : notice_text(notices[k]));
    }
    return lines;
}

const char* verdict_text(run_state state)
{
    switch (state) {
    case run_state::steady:
        return "steady";
    case run_state::partly:
        return "partly disturbed";
    // Leaves the switch for the strictest verdict, which any value outside the enumeration would
    // get too.
    case run_state::throughout:
        break;
    }
    return "not to be quoted";
}
