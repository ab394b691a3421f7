/*
 * Writes a worker's measurements as lines of text and reads them back strictly. A report is the
 * protocol line, then time and error lines that each name a workload, then an end line. The reader
 * first splits and frames the whole text, then takes the lines one by one, and last compares the
 * number of times with the repetitions asked for. It returns an empty string on success and
 * otherwise a phrase about the worker, which may leave measured partly filled.
 */
#include "worker_protocol.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

const char* const protocol_line = "synthbench-worker 1";

// An error's text on one line.
std::string one_line(std::string text)
{
    // A line break inside the message would split it into a second line, which the reader would
    // refuse.
    std::replace(text.begin(), text.end(), '\n', ' ');
    std::replace(text.begin(), text.end(), '\r', ' ');
    return text;
}

// Keeps messages short however much the worker wrote.
std::string quoted_first_80(const std::string& text)
{
    return "'" + text.substr(0, 80) + (text.size() > 80 ? "...'" : "'");
}

}  // namespace

std::string worker_report(const suite_results& measured)
{
    std::string text = std::string(protocol_line) + "\n";
    char line[longest_worker_line];
    for (const workload_result& r : measured.workloads) {
        if (!r.error.empty()) {
            std::string line = "error " + std::string(r.work->name) + " " + one_line(r.error);
            // Cut to the longest line that read_worker_report accepts; the line break is not
            // counted.
            line.resize(std::min(line.size(), longest_worker_line - 1));
            text += line + "\n";
            continue;
        }
        // Entries without units are passed over, as they would divide by zero.
        for (const repetition& measured_repetition : r.measured)
            if (measured_repetition.units > 0) {
                // 17 significant digits are enough for a double to be read back exactly.
                std::snprintf(line, sizeof line, "time %s %.17g\n", r.work->name,
                              measured_repetition.seconds / static_cast<double>(measured_repetition.units));
                text += line;
            }
    }
    // Lets the reader tell a finished report from one that broke off between two lines.
    return text + "end\n";
}

std::size_t worker_report_bound(std::size_t workloads, int repetitions)
{
    // One line per repetition and one to spare for each workload, plus the protocol and end lines:
    // 3 workloads with 5 repetitions give 3 * 6 + 2 = 20 lines of full length.
    return (workloads * (static_cast<std::size_t>(std::max(repetitions, 1)) + 1) + 2) * longest_worker_line;
}

std::string read_worker_report(const std::string& text, const std::vector<const workload*>& workloads,
                               int repetitions, worker_times& measured)
{
    measured.times.assign(workloads.size(), {});
    measured.errors.assign(workloads.size(), {});
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // A finished report ends with a line break, so leftover text means that the output was cut
        // off.
        if (end == std::string::npos)
            return "its output ends in the middle of a line: " + quoted_first_80(text.substr(start));
        if (end - start >= longest_worker_line)
            return "it wrote a line of more than " + std::to_string(longest_worker_line - 1) +
                   " characters: " + quoted_first_80(text.substr(start, end - start));
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    if (lines.empty() || lines[0] != protocol_line)
        return "its output does not start with '" + std::string(protocol_line) + "'" +
               (lines.empty() ? std::string() : ": " + quoted_first_80(lines[0]));
    if (lines.size() < 2 || lines.back() != "end")
        return "its output has no 'end' line";
    const auto workload_index = [&](const std::string& name) {
        for (std::size_t k = 0; k < workloads.size(); ++k)
            if (name == workloads[k]->name)
                return static_cast<int>(k);
        return -1;
    };
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
        const std::string& line = lines[i];
        // Without a space, find gives npos and adding 1 wraps it to 0, which the next line tests
        // for. In "time fir 0.002" name_start is 5 and name_end 8, so kind is "time", name "fir"
        // and rest "0.002".
        const std::size_t name_start = line.find(' ') + 1;
        const std::size_t name_end = name_start == 0 ? std::string::npos : line.find(' ', name_start);
        if (name_end == std::string::npos)
            return "it wrote a line the runner does not know: " + quoted_first_80(line);
        const std::string kind = line.substr(0, name_start - 1);
        const std::string name = line.substr(name_start, name_end - name_start);
        const std::string rest = line.substr(name_end + 1);
        if (kind != "time" && kind != "error")
            return "it wrote a line the runner does not know: " + quoted_first_80(line);
        const int k = workload_index(name);
        if (k < 0)
            return "it named a workload that was not asked for: " + quoted_first_80(name);
        const auto index = static_cast<std::size_t>(k);
        if (kind == "error") {
            // A workload has either times or a single error, never both; the test further down
            // refuses a time that follows an error.
            if (rest.empty() || !measured.errors[index].empty() || !measured.times[index].empty())
                return "it wrote an error for " + name + " that the runner cannot take: " + quoted_first_80(line);
            measured.errors[index] = rest;
            continue;
        }
        char* end = nullptr;
        // strtod reports overflow and underflow only through errno and does not reset it, so an
        // older value must be cleared first.
        errno = 0;
        const double seconds = std::strtod(rest.c_str(), &end);
        // The search for blanks is needed because strtod skips leading ones; isfinite refuses
        // "inf" and "nan", which it would accept as numbers.
        if (rest.empty() || *end != '\0' || errno != 0 || !std::isfinite(seconds) || seconds <= 0 ||
            rest.find_first_of(" \t") != std::string::npos)
            return "it wrote a time that is not a positive number of seconds: " + quoted_first_80(line);
        if (!measured.errors[index].empty())
            return "it wrote a time for " + name + " after an error: " + quoted_first_80(line);
        measured.times[index].push_back(seconds);
    }
    // A workload with an error is excused from the count; one that no line named has 0 times and
    // is caught here.
    for (std::size_t k = 0; k < workloads.size(); ++k)
        if (measured.errors[k].empty() && measured.times[k].size() != static_cast<std::size_t>(repetitions))
            return "it wrote " + std::to_string(measured.times[k].size()) + " times of " + workloads[k]->name +
                   " instead of " + std::to_string(repetitions);
    return {};
}
