/*
 * Forks one process per CPU and leads the copies through two phases over a pair of pipes each: one
 * carries readiness and then the result up, the other the start instant down. run_copies takes a
 * copy_set through start, collect for readiness, send_start and collect for results, in that
 * order, and goes no further once a step returns text. The end of a pipe is the sign that its
 * child has ended, so no other process may hold that pipe's write end. end_all kills and reaps
 * whatever is left, after success and failure alike.
 */
#include "copy_processes.h"

#include "children.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// write may take only part of the data or be interrupted, so it is repeated until all has gone. On
// false, part may already have been written.
bool write_all(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// The end of the pipe before size bytes also gives false: this is how a child notices that the
// runner is gone or has closed its end without a start instant.
bool read_all(int fd, char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t got = read(fd, data, size);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        data += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

// A descriptor of -1 is closed or was never opened, and a pid of -1 means no fork yet, which lets
// end_all run after a start that broke off half way. data loses its leading R once that has been
// seen; status means something only after waitpid has filled it in.
struct child {
    pid_t pid = -1;
    int from_child = -1;  // "R" when ready, then the result; "E" and a message when it cannot run
    int to_child = -1;    // the start instant
    std::string data;
    bool ready = false;
    bool reaped = false;
    int status = 0;
};

// Exit statuses of a child that could not do its work; its message says why.
constexpr int child_cannot_run = 3;

// Ends by _exit rather than by returning, so that exit handlers and unflushed stdio buffers copied
// by the fork are not run or written a second time.
[[noreturn]] void run_child(int copy, int cpu, int up, int down, const copy_tasks& tasks, pid_t runner)
{
    if (!become_child_of(runner))
        _exit(child_cannot_run);

    const auto refuse = [&](const std::string& why) {
        const std::string message = "E" + why;
        write_all(up, message.data(), message.size());
        _exit(child_cannot_run);
    };
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    if (sched_setaffinity(0, sizeof set, &set) != 0)
        refuse(std::string("could not be pinned to its CPU: ") + std::strerror(errno));
    try {
        tasks.get_ready(copy);
        if (!write_all(up, "R", 1))
            _exit(child_cannot_run);
        std::int64_t start_ns = 0;
        // No start instant: the runner gave up; end quietly.
        if (!read_all(down, reinterpret_cast<char*>(&start_ns), sizeof start_ns))
            _exit(child_cannot_run);
        const copy_clock::time_point start{std::chrono::duration_cast<copy_clock::duration>(std::chrono::nanoseconds(start_ns))};
        const std::string result = tasks.work(copy, start);
        if (!write_all(up, result.data(), result.size()))
            _exit(child_cannot_run);
    } catch (const std::exception& e) {
        // This works after R was sent too: collect has removed the R, so the E is again the first
        // character of data.
        refuse(e.what());
    }
    _exit(0);
}

// The order matters. A signal comes first, since data may then be anything, and the child's own
// message goes before its bare exit status. The last line is for a child that ended with status 0
// without having sent R.
std::string describe_end(const child& c)
{
    if (WIFSIGNALED(c.status))
        return describe_exit(c.status);
    if (!c.data.empty() && c.data[0] == 'E')
        return c.data.substr(1);
    if (WIFEXITED(c.status) && WEXITSTATUS(c.status) != 0)
        return describe_exit(c.status);
    return "ended before it was ready";
}

// Owns the children and the runner's ends of their pipes. The vector has its full size from the
// constructor on, so pointers to its elements stay valid and an element's position is its copy
// number.
class copy_set {
public:
    explicit copy_set(const std::vector<int>& cpus) : cpus_(cpus), children_(cpus.size()) {}
    ~copy_set() { end_all(); }

    std::string start(const copy_tasks& tasks)
    {
        const pid_t runner = getpid();
        for (std::size_t k = 0; k < children_.size(); ++k) {
            int up[2], down[2];
            if (pipe(up) != 0)
                return std::string("could not start the copies: ") + std::strerror(errno);
            if (pipe(down) != 0) {
                close(up[0]);
                close(up[1]);
                return std::string("could not start the copies: ") + std::strerror(errno);
            }
            const pid_t pid = fork_child();
            if (pid == 0) {
                // The fork copied the runner's descriptors for the earlier copies too. If this
                // child kept the write end of another's start pipe, that copy would not see the
                // pipe end when the runner closes it or dies.
                for (std::size_t j = 0; j < k; ++j) {
                    close(children_[j].from_child);
                    close(children_[j].to_child);
                }
                close(up[0]);
                close(down[1]);
                run_child(static_cast<int>(k), cpus_[k], up[1], down[0], tasks, runner);
            }
            // Closed before the next fork, so that later children do not inherit the write end and
            // keep this copy's pipe open after its death.
            close(up[1]);
            close(down[0]);
            if (pid < 0) {
                close(up[0]);
                close(down[1]);
                return "could not start copy " + std::to_string(k) + ": " + std::strerror(errno);
            }
            children_[k].pid = pid;
            children_[k].from_child = up[0];
            children_[k].to_child = down[1];
        }
        return {};
    }

    // Reads from the children until every one is ready (wait_for_results
    // false) or has ended with its result. Empty, or what went wrong.
    std::string collect(bool wait_for_results, copy_clock::duration patience)
    {
        // Each call counts patience afresh from here; data that arrives does not extend it.
        copy_clock::time_point began = copy_clock::now();
        for (;;) {
            if (ending_signal_caught())
                return "interrupted";
            // The time the runner was stopped is not the copies'.
            if (runner_was_continued())
                began = copy_clock::now();
            bool waiting = false;
            // Entry 0 is for the signals, so polled[i] belongs to fds[i + 1]. A signal need only
            // wake poll, as the top of the loop then asks about it.
            std::vector<pollfd> fds = {{ending_signal_descriptor(), POLLIN, 0}};
            std::vector<child*> polled;
            for (child& c : children_) {
                if (wait_for_results ? !c.reaped : !c.ready)
                    waiting = true;
                // Copies that are already ready are watched as well, so that one dying while
                // others still set up is noticed.
                if (c.from_child >= 0) {
                    fds.push_back({c.from_child, POLLIN, 0});
                    polled.push_back(&c);
                }
            }
            if (!waiting)
                return {};
            int timeout_ms = -1;
            if (patience > copy_clock::duration::zero()) {
                // Rounded up, so that 0.4 ms left becomes a wait of 1 ms and only time really used
                // up gives zero or less.
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(began + patience - copy_clock::now());
                if (left.count() <= 0)
                    return silent_copy(wait_for_results, patience);
                timeout_ms = static_cast<int>(std::min<std::chrono::milliseconds::rep>(left.count(), 1 << 30));
            }
            const int ready = poll(fds.data(), fds.size(), timeout_ms);
            if (ready < 0) {
                if (errno == EINTR)
                    continue;
                return std::string("could not wait for the copies: ") + std::strerror(errno);
            }
            if (ready == 0)
                continue;
            for (std::size_t i = 0; i < polled.size(); ++i) {
                if (fds[i + 1].revents == 0)
                    continue;
                child& c = *polled[i];
                char buffer[4096];
                const ssize_t got = read(c.from_child, buffer, sizeof buffer);
                if (got < 0 && errno == EINTR)
                    continue;
                if (got > 0) {
                    c.data.append(buffer, static_cast<std::size_t>(got));
                    // Only the first R is the ready mark; a result that itself begins with R keeps
                    // it, because ready is set by then.
                    if (!c.ready && c.data[0] == 'R') {
                        c.ready = true;
                        c.data.erase(0, 1);
                    }
                    continue;
                }
                // The pipe closes when the child ends, however it ends.
                close(c.from_child);
                c.from_child = -1;
                while (waitpid(c.pid, &c.status, 0) < 0 && errno == EINTR) {
                }
                c.reaped = true;
                if (!c.ready || !WIFEXITED(c.status) || WEXITSTATUS(c.status) != 0) {
                    const std::size_t copy = static_cast<std::size_t>(&c - children_.data());
                    return "copy " + std::to_string(copy) + " (CPU " + std::to_string(cpus_[copy]) + ") " +
                           describe_end(c);
                }
            }
        }
    }

    // Names the first copy that has not been heard from.
    std::string silent_copy(bool wait_for_results, copy_clock::duration patience) const
    {
        for (std::size_t k = 0; k < children_.size(); ++k) {
            const child& c = children_[k];
            if (wait_for_results ? c.reaped : c.ready)
                continue;
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, "%.1f", std::chrono::duration<double>(patience).count());
            return "copy " + std::to_string(k) + " (CPU " + std::to_string(cpus_[k]) + ") reported nothing for " +
                   seconds + " s, far longer than its windows take, and was stopped";
        }
        return "a copy reported nothing for too long";
    }

    void send_start(copy_clock::time_point start)
    {
        // A bare number is enough, since the steady clock has the same epoch in the runner and in
        // its forks.
        const std::int64_t start_ns =
            std::chrono::duration_cast<std::chrono::nanoseconds>(start.time_since_epoch()).count();
        for (child& c : children_) {
            // A child that died meanwhile is reported when its pipe closes.
            write_all(c.to_child, reinterpret_cast<const char*>(&start_ns), sizeof start_ns);
            close(c.to_child);
            c.to_child = -1;
        }
    }

    std::vector<std::string> results() const
    {
        std::vector<std::string> all;
        for (const child& c : children_)
            all.push_back(c.data);
        return all;
    }

    // Kills every child still running and reaps them all.
    void end_all()
    {
        // All are signalled before any is waited for, so that they end side by side. Reaped
        // children are left out because the system may have given their pid to another process.
        for (child& c : children_)
            if (c.pid > 0 && !c.reaped)
                kill(c.pid, SIGKILL);
        for (child& c : children_) {
            if (c.pid > 0 && !c.reaped)
                while (waitpid(c.pid, &c.status, 0) < 0 && errno == EINTR) {
                }
            // With the -1 below, this makes a second call harmless: the destructor calls end_all
            // again after run_copies has.
            c.reaped = true;
            if (c.from_child >= 0)
                close(c.from_child);
            if (c.to_child >= 0)
                close(c.to_child);
            c.from_child = c.to_child = -1;
        }
    }

private:
    std::vector<int> cpus_;
    std::vector<child> children_;
};

}  // namespace

copies_outcome run_copies(const std::vector<int>& cpus, const copy_tasks& tasks, copy_clock::duration warm_up)
{
    copies_outcome outcome;
    if (const std::string why = watch_ending_signals(); !why.empty()) {
        outcome.failure = "could not start the copies: " + why;
        return outcome;
    }
    {
        copy_set copies(cpus);
        outcome.failure = copies.start(tasks);
        if (outcome.failure.empty())
            outcome.failure = copies.collect(false, tasks.patience);
        if (outcome.failure.empty()) {
            // The clock is read only after every copy is ready, so slow set-up does not eat into
            // the warm-up.
            copies.send_start(copy_clock::now() + warm_up);
            outcome.failure = copies.collect(true, tasks.patience);
        }
        if (outcome.failure.empty())
            outcome.results = copies.results();
        copies.end_all();
    }
    stop_watching_ending_signals();
    return outcome;
}
