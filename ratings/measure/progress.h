#pragma once

#include <chrono>
#include <cstdio>
#include <string>

// Where a run is and how long is left, as one line on a terminal that each
// step rewrites in place. The measuring code calls it only between the timed
// parts of its work: before a repetition starts, between the phases of
// copies.
class progress {
public:
    // Shows nothing unless shown; out is where the line goes. A terminal
    // that takes no cursor controls (TERM=dumb) gets only carriage returns,
    // the old line blanked out with spaces.
    explicit progress(bool shown, std::FILE* out = stderr, bool plain = false);

    // The run is now at where, with share (0 to 1) of it done.
    void step(const std::string& where, double share);

    // Takes the line away, so that what follows starts on a clean line.
    void erase();

private:
    using clock = std::chrono::steady_clock;
    bool shown_;
    std::FILE* out_;
    clock::time_point start_;
    clock::time_point last_;
    bool showing_ = false;
    bool plain_;
    std::size_t shown_length_ = 0;

    void clear();
};

// Whether the terminal that TERM names takes no cursor controls.
bool plain_terminal(const char* term);

// The line: "where: 40% done, about 12 s left". Time left is the time so
// far at the same pace, unknown before anything is done.
std::string progress_line(const std::string& where, double share, double elapsed_seconds);
