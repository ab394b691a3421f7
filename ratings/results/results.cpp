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
    // A measurement fault, like a run disturbed throughout, is the state of
    // the machine at the time, said in words; 1 is for wrong results.
    for (const workload_result& r : results.workloads)
        if (!r.error.empty() && !r.copies.fault)
            return 1;
    return 0;
}
