#include "workload.h"

#include "hooks.h"

#include <regex>

const std::vector<workload>& suite_workloads()
{
    static const std::vector<workload> table = {
        {"dense_solve/double", solvmat_d::dense_solve_hooks, "kflops", "kflops", 0, time_unit::microseconds},
        {"dense_solve/single", solvmat_s::dense_solve_hooks, "kflops", "kflops", 0, time_unit::microseconds},
        {"integer_passes", integer_passes_hooks, "passes_per_sec", "passes/sec", 0, time_unit::milliseconds},
        {"mix_kernel/double", flint_d::mix_kernel_hooks, "KFlints_per_sec", "KFlints/sec", 1, time_unit::microseconds},
        {"mix_kernel/single", flint_s::mix_kernel_hooks, "KFlints_per_sec", "KFlints/sec", 1, time_unit::microseconds},
    };
    return table;
}

namespace {

std::string quoted(const std::string& text)
{
    return "'" + text + "'";
}

}  // namespace

std::string choose_workloads(const std::string& filter, const std::vector<workload>& workloads,
                             std::vector<const workload*>& chosen)
{
    chosen.clear();
    std::string pattern = filter.empty() || filter == "all" ? "." : filter;
    const bool negative = pattern[0] == '-';
    if (negative)
        pattern.erase(0, 1);
    try {
        const std::regex expression(pattern, std::regex::extended);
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
