/*
 * Measures a run in worker processes that follow one another and merges their reports into one set
 * of results. measure_in_processes has run_worker start each child and collect its output, reads
 * that text with read_worker_report, gathers the times per workload with add_worker_times, and
 * rates them once the last process has ended. The vectors of times and errors share the workloads'
 * index. A worker that fails ends the run before results is touched, while an error inside a
 * report costs just that workload its rating.
 */
#include "workers.h"

#include "children.h"
#include "estimate.h"
#include "copy_processes.h"
#include "worker_protocol.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using seconds_clock = std::chrono::steady_clock;

// Without the retry, a signal caught during the wait would leave status unset and the killed child
// unreaped.
void reap(pid_t pid, int& status)
{
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// Runs in the forked child and leaves by exec or _exit, never by return. _exit rather than exit
// keeps the child from flushing stdio buffers and running exit handlers copied from the runner.
[[noreturn]] void exec_worker(const std::string& program, const std::vector<std::string>& arguments, int up,
                              pid_t runner)
{
    if (!become_child_of(runner))
        _exit(127);
    if (up != STDOUT_FILENO) {
        dup2(up, STDOUT_FILENO);
        close(up);
    }
    std::vector<char*> argv;
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    // No /proc: the runner by the name it was started by.
    if (!arguments.empty())
        execvp(arguments[0].c_str(), argv.data());
    std::fprintf(stderr, "error: could not start %s: %s\n", program.c_str(), std::strerror(errno));
    _exit(127);
}

}  // namespace

std::string run_worker(const std::string& program, const std::vector<std::string>& arguments,
                       std::chrono::duration<double> patience, const std::function<void(double)>& waiting,
                       std::string& output, std::size_t most_bytes)
{
    output.clear();
    if (const std::string why = watch_ending_signals(); !why.empty())
        return "could not be started: " + why;
    std::string failure;
    int up[2];
    if (pipe2(up, O_CLOEXEC) != 0) {
        // The error text is built before the watch is stopped, since calls made there may change
        // errno.
        failure = std::string("could not be started: ") + std::strerror(errno);
        stop_watching_ending_signals();
        return failure;
    }
    const pid_t runner = getpid();
    const pid_t pid = fork_child();
    if (pid == 0) {
        close(up[0]);
        // dup2 clears close-on-exec on the copy.
        exec_worker(program, arguments, up[1], runner);
    }
    // While the runner held a writing end itself, read would never report the end of the child's
    // output.
    close(up[1]);
    if (pid < 0) {
        failure = std::string("could not be started: ") + std::strerror(errno);
        close(up[0]);
        stop_watching_ending_signals();
        return failure;
    }
    seconds_clock::time_point began = seconds_clock::now();
    bool open = true, reaped = false;
    int status = 0;
    // A child may close its output and go on: it is waited for as patiently.
    while (!reaped && failure.empty()) {
        // While the pipe is open, the child's end shows as end of file; afterwards it takes
        // waitpid to tell, and WNOHANG makes that return 0 while the child still runs.
        if (!open) {
            pid_t ended = 0;
            while ((ended = waitpid(pid, &status, WNOHANG)) < 0 && errno == EINTR) {
            }
            reaped = ended == pid;
            if (reaped)
                break;
        }
        if (ending_signal_caught()) {
            failure = "was interrupted";
            break;
        }
        // The time the runner was stopped is not the worker's: it is
        // given its whole patience again.
        if (runner_was_continued())
            began = seconds_clock::now();
        // Counted from the start or the last continuation. Output that arrives does not set it
        // back, so patience limits the child's whole time, not one pause.
        const double elapsed = std::chrono::duration<double>(seconds_clock::now() - began).count();
        if (elapsed > patience.count()) {
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, "%.1f", patience.count());
            failure = std::string("reported nothing for ") + seconds +
                      " s, far longer than its repetitions take, and was stopped";
            break;
        }
        if (waiting)
            waiting(elapsed);
        // poll ignores an entry whose descriptor is negative and leaves its revents 0, so a closed
        // pipe cannot wake the loop again and again. With no pipe left to announce the end, the
        // child is looked for every 10 ms instead of every 100.
        pollfd fds[2] = {{ending_signal_descriptor(), POLLIN, 0}, {open ? up[0] : -1, POLLIN, 0}};
        const int ready = poll(fds, 2, open ? 100 : 10);
        if (ready < 0 && errno != EINTR)
            failure = std::string("could not be waited for: ") + std::strerror(errno);
        if (ready <= 0 || fds[1].revents == 0)
            continue;
        char buffer[4096];
        const ssize_t got = read(up[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        // Tested before the append, so output never exceeds most_bytes: with a limit of 1000 and
        // 900 bytes held, a read of 200 fails and leaves the 900. A read of 0, or an error other
        // than EINTR, counts as the end of the output.
        if (got > 0 && output.size() + static_cast<std::size_t>(got) > most_bytes)
            failure = "wrote too much: more than " + std::to_string(most_bytes) +
                      " bytes, more than its report can hold, and was stopped";
        else if (got > 0)
            output.append(buffer, static_cast<std::size_t>(got));
        else
            open = false;
    }
    close(up[0]);
    // A failure in the loop leaves the child unreaped. Its pid cannot be reused until it has been
    // waited for, so the signal cannot reach another process.
    if (!reaped) {
        kill(pid, SIGKILL);
        reap(pid, status);
    }
    // A reason found in the loop goes first; the status of a child killed here would merely name
    // SIGKILL.
    if (failure.empty() && !(WIFEXITED(status) && WEXITSTATUS(status) == 0))
        failure = describe_exit(status);
    stop_watching_ending_signals();
    return failure;
}

workload_result result_of_processes(const workload& w, const std::vector<std::vector<double>>& times_by_process)
{
    workload_result result;
    result.work = &w;
    std::vector<double> all;
    for (const std::vector<double>& times : times_by_process) {
        result.process_times.push_back(rating_time(times));
        all.insert(all.end(), times.begin(), times.end());
    }
    const rank_interval ranks = process_interval_ranks(result.process_times.size());
    // Sorted in a copy: process_times has to stay in the order of the processes, because
    // drift_of_processes pairs it with process_starts by index. The ranks count from 1, so rank 2
    // is sorted[1]; at least one process is needed.
    std::vector<double> sorted = result.process_times;
    std::sort(sorted.begin(), sorted.end());
    result.times.time = process_rating_time(result.process_times);
    result.times.low = sorted[ranks.low - 1];
    result.times.high = sorted[ranks.high - 1];
    result.times.disturbed = disturbed_share_of_processes(times_by_process);
    result.median = median_of(all);
    result.repetitions = all.size();

    for (std::size_t p = 0; p < times_by_process.size(); ++p)
        for (double seconds : times_by_process[p])
            result.measured.push_back({1, seconds, seconds, static_cast<int>(p + 1)});
    const auto add = [&](const char* name, double seconds) {
        result.statistics.push_back({name, 1, seconds, seconds, false, {}});
    };
    add("median", result.median);
    add("rating", result.times.time);
    add("rating_low", result.times.low);
    add("rating_high", result.times.high);
    return result;
}

void add_worker_times(const worker_times& measured, std::vector<std::vector<std::vector<double>>>& times,
                      std::vector<std::string>& errors)
{
    // The first error stays: if process 2 reports one and process 4 another, that of process 2 is
    // kept. Times are appended either way, which keeps one entry per process.
    for (std::size_t k = 0; k < times.size(); ++k) {
        if (errors[k].empty())
            errors[k] = measured.errors[k];
        times[k].push_back(measured.times[k]);
    }
}

drift_estimate drift_of_processes(const suite_results& results)
{
    std::vector<std::vector<timed_rating>> per_workload;
    std::vector<double> widths;
    for (const workload_result& r : results.workloads) {
        if (!r.error.empty() || r.process_times.size() != results.process_starts.size())
            continue;
        std::vector<timed_rating> rated;
        for (std::size_t p = 0; p < r.process_times.size(); ++p)
            rated.push_back({results.process_starts[p], r.process_times[p]});
        per_workload.push_back(rated);
        widths.push_back((r.times.high - r.times.low) / r.times.time);
    }
    return estimate_drift(per_workload, widths);
}

std::chrono::duration<double> worker_patience(std::size_t workloads, int repetitions, double min_time,
                                              double min_warmup_time)
{
    // One more repetition's time for Google Benchmark's choice of iterations.
    const double expected = static_cast<double>(workloads) * ((repetitions + 1) * min_time + min_warmup_time);
    // For 5 workloads of 10 repetitions at 0.5 s with 1 s of warm-up, 5 * (11 * 0.5 + 1) = 32.5 s
    // are expected, which gives 330 s of patience.
    return std::chrono::duration<double>(10 * expected + 5);
}

std::string measure_in_processes(const std::vector<const workload*>& workloads, int processes, int repetitions,
                                 std::chrono::duration<double> patience, const std::vector<std::string>& arguments,
                                 progress* shown, suite_results& results)
{
    std::vector<double> process_starts;
    std::vector<std::string> worker_arguments = arguments;
    worker_arguments.push_back("--worker");
    std::vector<std::vector<std::vector<double>>> times(workloads.size());
    std::vector<std::string> errors(workloads.size());
    const seconds_clock::time_point run_start = seconds_clock::now();
    double finished_seconds = 0;
    for (int p = 1; p <= processes; ++p) {
        const double started = std::chrono::duration<double>(seconds_clock::now() - run_start).count();
        process_starts.push_back(started);
        const std::string where = "process " + std::to_string(p) + " of " + std::to_string(processes);
        // Until one has ended, how long a process lasts is not known.
        const double expected = p > 1 ? finished_seconds / (p - 1) : 0;
        // Finished processes count whole and the running one by its share of their mean length: in
        // process 3 of 5, with 20 s used by the first two and 5 s elapsed, (2 + 0.5) / 5 is 0.5.
        // The 0.99 keeps a slow process from claiming the next one's share.
        const auto waiting = [&](double elapsed) {
            if (shown != nullptr)
                shown->step(where, expected > 0 ? (p - 1 + std::min(elapsed / expected, 0.99)) / processes : 0);
        };
        std::string output;
        // The link names the executable that is running, whatever argv[0] says or the working
        // directory is.
        const std::string failed = run_worker("/proc/self/exe", worker_arguments, patience, waiting, output,
                                              worker_report_bound(workloads.size(), repetitions));
        const std::string name = "worker " + std::to_string(p) + " of " + std::to_string(processes);
        if (!failed.empty())
            return name + " " + failed;
        finished_seconds = std::chrono::duration<double>(seconds_clock::now() - run_start).count();
        worker_times measured;
        if (const std::string wrong = read_worker_report(output, workloads, repetitions, measured); !wrong.empty())
            return name + " cannot be read: " + wrong;
        add_worker_times(measured, times, errors);
    }
    // Reached when each process has succeeded; an earlier return leaves results as the caller gave
    // it.
    results.mode = run_mode::processes;
    results.processes = processes;
    results.repetitions_per_process = repetitions;
    results.process_starts = process_starts;
    results.workloads.clear();
    for (std::size_t k = 0; k < workloads.size(); ++k) {
        if (!errors[k].empty()) {
            workload_result failed;
            failed.work = workloads[k];
            failed.error = errors[k];
            results.workloads.push_back(failed);
        } else {
            results.workloads.push_back(result_of_processes(*workloads[k], times[k]));
        }
    }
    results.drift = drift_of_processes(results);
    return {};
}
