#pragma once

#include <array>
#include <csignal>
#include <string>

#include <sys/types.h>

// The runner's processes: the signals that end a run, its children and how
// they ended, and its standard descriptors.

// The signals sent to end a process (interrupt, termination, hangup, quit,
// the user's and the timers' signals) whose default is to end it.
constexpr std::array<int, 10> ending_signals = {SIGINT,  SIGTERM,   SIGHUP,  SIGQUIT, SIGUSR1,
                                                SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU};

// Those signals as a set, to block them.
sigset_t ending_signal_set();

// The same care for children of any kind, a piece at a time. While watched,
// an interrupt, termination, hangup or quit signal to the runner is only
// noted (and the descriptor becomes readable), so that the runner can end
// its children first; stop_watching_ending_signals then puts the runner's
// own handling back and, if a signal was noted, ends the runner by it.
// Empty, or why the signals could not be watched.
std::string watch_ending_signals();
int ending_signal_descriptor();
bool ending_signal_caught();

// Whether the runner was stopped (a terminal's Ctrl-Z, SIGSTOP) and
// continued since the last call, while watched: a watchdog must not count
// the time it was stopped against its children.
bool runner_was_continued();
void stop_watching_ending_signals();

// fork, with the ending signals blocked in between so that no child runs the
// runner's handler.
pid_t fork_child();

// First thing in a child of fork_child: the runner's handling and an empty
// signal mask back, and death with the runner. False when the runner is
// already gone.
bool become_child_of(pid_t runner);

// How a child ended, from its wait status, after its name: "was killed by
// signal 9 (Killed)" or "ended with status 3".
std::string describe_exit(int status);

// At start: a closed descriptor 0, 1 or 2 would be taken by the next file
// opened, and what the program writes to it would land in that file. Each
// one closed is opened on /dev/null, the wrong way round (standard input
// for writing, the others for reading), so that a write to a closed
// standard output still fails as it did.
void hold_standard_descriptors();
