#include "workload.h"

#include <re2/re2.h>

#include <cstdint>

const std::vector<workload>& suite_workloads()
{
    static const std::vector<workload> table =
        workload_registration::registered().in_order([](const workload& w) { return w.name; });
    return table;
}

namespace {

// A filter is quoted in a message as far as a line can show it, with its
// length when it is cut.
std::string quoted_first_60_and_length(const std::string& text)
{
    constexpr std::size_t shown = 60;
    if (text.size() <= shown)
        return "'" + text + "'";
    return "'" + text.substr(0, shown) + "...' (" + std::to_string(text.size()) + " characters)";
}

// Far more than any filter of names this short needs, and little enough
// that compiling one takes no noticeable time.
constexpr std::int64_t filter_memory = 1 << 20;

std::string no_match(const std::string& filter, const std::vector<workload>& workloads)
{
    std::string names;
    for (const workload& w : workloads)
        names += std::string(names.empty() ? "" : ", ") + w.name;
    return "no workload matches the filter " + quoted_first_60_and_length(filter) + "; the workloads are " + names;
}

}  // namespace

std::string choose_workloads(const std::string& filter, const std::vector<workload>& workloads,
                             std::vector<const workload*>& chosen)
{
    chosen.clear();
    std::string pattern = filter == "all" ? "" : filter;
    const bool negative = !pattern.empty() && pattern[0] == '-';
    if (negative)
        pattern.erase(0, 1);
    // A name or part of one is found as it is (the usual filter, and every
    // run without one, which so stays clear of RE2 under valgrind, where
    // Debian's RE2 reads memory it has not set, by design).
    if (pattern.find_first_of(".[]()*+?{}|^$\\") == std::string::npos) {
        for (const workload& w : workloads)
            if ((std::string(w.name).find(pattern) != std::string::npos) != negative)
                chosen.push_back(&w);
        return chosen.empty() ? no_match(filter, workloads) : std::string();
    }
    // RE2 matches in time linear in the name and compiles without recursion
    // into the pattern, so no filter can make the runner hang or overflow its
    // stack; with POSIX syntax it reads what an extended regular expression is.
    RE2::Options options;
    options.set_posix_syntax(true);
    options.set_never_capture(true);
    options.set_log_errors(false);
    options.set_max_mem(filter_memory);
    const RE2 expression(pattern, options);
    if (!expression.ok()) {
        const RE2::ErrorCode error = expression.error_code();
        if (error == RE2::ErrorPatternTooLarge || error == RE2::ErrorRepeatSize || error == RE2::ErrorRepeatOp ||
            expression.error().find("nest") != std::string::npos)
            return "the filter " + quoted_first_60_and_length(filter) + " is too large to match names with (" +
                   expression.error() + ")";
        return "the filter " + quoted_first_60_and_length(filter) + " is not a valid regular expression";
    }
    for (const workload& w : workloads)
        if (RE2::PartialMatch(w.name, expression) != negative)
            chosen.push_back(&w);
    return chosen.empty() ? no_match(filter, workloads) : std::string();
}
