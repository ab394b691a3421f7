#pragma once

#include "children.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

// Concurrent copies of one piece of work, each its own process pinned to its
// own CPU. The kernels keep their data in static storage, so copies must be
// processes, not threads: each child is a fork of the runner and so runs the
// very code the runner links.

using copy_clock = std::chrono::steady_clock;

// What each child does. The two functions run in the child only, pinned to
// its CPU, with copy numbers from 0.
struct copy_tasks {
    // Before the child reports itself ready: set-up that must not overlap
    // another copy's measured interval.
    std::function<void(int copy)> get_ready;
    // After every copy is ready. start is the same instant for all copies,
    // a little after the last one reported ready; the work until start is
    // warm-up. Returns the copy's result, sent back to the runner as text.
    std::function<std::string(int copy, copy_clock::time_point start)> work;
    // How long a copy may be silent, before it reports ready and again
    // before its result, ere it is taken for stuck (stopped, or caught in a
    // loop) and the run ends; zero waits for ever.
    copy_clock::duration patience = copy_clock::duration::zero();
};

struct copies_outcome {
    std::vector<std::string> results;  // one per copy, when every copy ended well
    std::string failure;               // otherwise which copy failed, and how
};

// Runs one copy per CPU of cpus, all started together by a barrier: each
// child reports ready through its pipe and then blocks until the runner,
// having heard from every child, sends the common start instant. warm_up is
// the time from that message to the start instant.
//
// A copy that crashes, is killed or exits with a status other than 0 ends
// the whole run: the other copies are killed, every child is reaped, and
// failure names the copy; so does one that keeps silent for longer than
// tasks.patience. An interrupt or termination signal to the runner
// kills and reaps every child, and then ends the runner by that signal.
// Children also die with the runner, should it be killed outright.
copies_outcome run_copies(const std::vector<int>& cpus, const copy_tasks& tasks,
                          copy_clock::duration warm_up);
