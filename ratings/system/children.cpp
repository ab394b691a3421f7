#include "children.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

int signal_pipe[2] = {-1, -1};
volatile std::sig_atomic_t caught_signal = 0;
volatile std::sig_atomic_t continued = 0;
// The runner's own handling of the ending signals, which the copies keep.
struct sigaction runner_handling[ending_signals.size()];
struct sigaction runner_pipe_handling;
struct sigaction runner_continue_handling;

void note_continue(int)
{
    continued = 1;
}

void note_signal(int signal_number)
{
    caught_signal = signal_number;
    const int saved = errno;
    const char byte = 0;
    const ssize_t ignored = write(signal_pipe[1], &byte, 1);
    (void)ignored;
    errno = saved;
}

}  // namespace

sigset_t ending_signal_set()
{
    sigset_t set;
    sigemptyset(&set);
    for (int signal_number : ending_signals)
        sigaddset(&set, signal_number);
    return set;
}

std::string watch_ending_signals()
{
    // Nothing buffered may be written twice, by a child as well.
    std::fflush(nullptr);
    if (pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return std::strerror(errno);
    caught_signal = 0;
    struct sigaction ending = {}, ignore = {};
    ending.sa_handler = note_signal;
    sigemptyset(&ending.sa_mask);
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (std::size_t i = 0; i < ending_signals.size(); ++i) {
        sigaction(ending_signals[i], nullptr, &runner_handling[i]);
        // A signal the runner ignores (as under nohup) stays ignored.
        if (runner_handling[i].sa_handler != SIG_IGN)
            sigaction(ending_signals[i], &ending, nullptr);
    }
    // A child that died must not end the runner when something is sent to it.
    sigaction(SIGPIPE, &ignore, &runner_pipe_handling);
    continued = 0;
    struct sigaction resumed = {};
    resumed.sa_handler = note_continue;
    sigemptyset(&resumed.sa_mask);
    sigaction(SIGCONT, &resumed, &runner_continue_handling);
    return {};
}

int ending_signal_descriptor()
{
    return signal_pipe[0];
}

bool ending_signal_caught()
{
    return caught_signal != 0;
}

bool runner_was_continued()
{
    if (continued == 0)
        return false;
    continued = 0;
    return true;
}

pid_t fork_child()
{
    sigset_t blocked = ending_signal_set(), previous;
    // Blocked while forking, so that a child never runs the runner's handler.
    sigprocmask(SIG_BLOCK, &blocked, &previous);
    const pid_t pid = fork();
    if (pid != 0)
        sigprocmask(SIG_SETMASK, &previous, nullptr);
    return pid;
}

bool become_child_of(pid_t runner)
{
    for (std::size_t i = 0; i < ending_signals.size(); ++i)
        sigaction(ending_signals[i], &runner_handling[i], nullptr);
    std::signal(SIGPIPE, SIG_DFL);
    sigaction(SIGCONT, &runner_continue_handling, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    close(signal_pipe[0]);
    close(signal_pipe[1]);
    // A child must not outlive a runner that was killed outright.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    return getppid() == runner;
}

void stop_watching_ending_signals()
{
    for (std::size_t i = 0; i < ending_signals.size(); ++i)
        sigaction(ending_signals[i], &runner_handling[i], nullptr);
    sigaction(SIGPIPE, &runner_pipe_handling, nullptr);
    sigaction(SIGCONT, &runner_continue_handling, nullptr);
    close(signal_pipe[0]);
    close(signal_pipe[1]);
    signal_pipe[0] = signal_pipe[1] = -1;
    if (caught_signal != 0) {
        // Every child is gone; the runner's own handling (the default, or
        // its clean-up, which ends it) takes the signal.
        std::raise(caught_signal);
    }
}

std::string describe_exit(int status)
{
    if (WIFSIGNALED(status)) {
        const int s = WTERMSIG(status);
        return "was killed by signal " + std::to_string(s) + " (" + strsignal(s) + ")";
    }
    return "ended with status " + std::to_string(WEXITSTATUS(status));
}

void hold_standard_descriptors()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        const int opened = ::open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
        if (opened >= 0 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
}
