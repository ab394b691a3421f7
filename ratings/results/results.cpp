#include "results.h"

double rate_at(const workload& w, double seconds)
{
    return rate_per_unit(w) / seconds;
}

int unrated_workloads(const suite_results& results)
{
    int unrated = 0;
    for (const workload_result& r : results.workloads)
        if (!r.error.empty())
            ++unrated;
    return unrated;
}

int exit_status(const suite_results& results)
{
    return unrated_workloads(results) == 0 ? 0 : 1;
}
