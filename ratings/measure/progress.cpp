/*
 * Keeps one line of progress up to date on a terminal, with the time left worked out from the pace
 * so far. step builds the text, has clear remove the old line and writes the new one without a
 * line break, so the cursor stays on it. showing_ tells whether a line is there for erase to
 * remove.
 */
#include "progress.h"

#include <cmath>
#include <cstring>

namespace {

// Back to the start of the line and erase it.
constexpr const char* clear_line = "\r\033[K";

// A terminal need not be rewritten more often than the eye follows.
constexpr std::chrono::milliseconds least_interval(100);

std::string duration_text(double seconds)
{
    // Rounded before the choice of form, so 59.7 s reads as 1 min 0 s, not as 60 s.
    const long whole = std::lround(seconds);
    if (whole < 1)
        return "under 1 s";
    if (whole < 60)
        return "about " + std::to_string(whole) + " s";
    return "about " + std::to_string(whole / 60) + " min " + std::to_string(whole % 60) + " s";
}

}  // namespace

std::string progress_line(const std::string& where, double share, double elapsed_seconds)
{
    share = std::fmin(std::fmax(share, 0), 1);
    std::string line = where + ": " + std::to_string(static_cast<int>(std::floor(100 * share))) + "% done, ";
    if (share <= 0)
        return line + "time left not yet known";
    // With 0.4 done after 30 s, 30 * 0.6 / 0.4 gives 45 s left.
    return line + duration_text(elapsed_seconds * (1 - share) / share) + " left";
}

bool plain_terminal(const char* term)
{
    return term != nullptr && std::strcmp(term, "dumb") == 0;
}

progress::progress(bool shown, std::FILE* out, bool plain)
    : shown_(shown), out_(out), start_(clock::now()), last_(start_), plain_(plain)
{
}

void progress::clear()
{
    if (!plain_) {
        std::fputs(clear_line, out_);
        return;
    }
    // Needs the length of the line last shown; with fewer spaces the tail of a longer line would
    // remain.
    std::fprintf(out_, "\r%s\r", std::string(shown_length_, ' ').c_str());
}

void progress::step(const std::string& where, double share)
{
    if (!shown_)
        return;
    const clock::time_point now = clock::now();
    // The first line, and the first after an erase, is not held back.
    if (showing_ && now - last_ < least_interval)
        return;
    last_ = now;
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    const std::string line = progress_line(where, share, elapsed);
    clear();
    std::fputs(line.c_str(), out_);
    shown_length_ = line.size();
    std::fflush(out_);
    showing_ = true;
}

void progress::erase()
{
    if (!showing_)
        return;
    clear();
    std::fflush(out_);
    showing_ = false;
}
