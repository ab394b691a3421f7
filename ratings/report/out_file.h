#pragma once

#include <sstream>
#include <string>

// The file --benchmark_out names, complete or untouched: the report is
// written to a temporary file beside it, ".NAME.XXXXXX.tmp", which replaces
// it only when complete, with the old file's mode; a link stays a link and
// its target is replaced (a dangling link's target created). The temporary
// is removed on every other way out, the signals that end the runner
// included; only a process killed outright leaves it, under that
// recognisable name. What is not a regular file (a device, a FIFO, a
// descriptor named as /dev/stdout or /proc/self/fd/N) is written in place,
// the descriptor as it is, so that a log it appends to keeps its lines.
class result_file {
public:
    result_file() = default;
    result_file(const result_file&) = delete;
    result_file& operator=(const result_file&) = delete;
    ~result_file();

    // Creates the temporary, so that a path that cannot take the results is
    // found before the run. Empty, or why the path is refused, in one
    // sentence: a directory, or a file that cannot be created or opened.
    std::string open(const std::string& path);

    std::ostream& stream() { return out_; }

    // Puts the written report in place. Empty, or why it could not be.
    std::string commit();

private:
    void discard();

    std::string target_;
    std::string temporary_;  // empty when the target is written directly
    int direct_ = -1;        // the temporary's or the target's descriptor
    std::ostringstream out_;
};
