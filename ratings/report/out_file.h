#pragma once

#include <fstream>
#include <string>

// The file --benchmark_out names, complete or untouched: the report is
// written to a temporary file beside it, ".NAME.XXXXXX.tmp", which replaces
// it only when complete. The temporary is removed on every other way out,
// an interrupt, termination, hang-up or quit signal included; only a
// process killed outright leaves it, under that recognisable name.
// /dev/null is written as it is.
class result_file {
public:
    result_file() = default;
    result_file(const result_file&) = delete;
    result_file& operator=(const result_file&) = delete;
    ~result_file();

    // Creates the temporary, so that a path that cannot take the results is
    // found before the run. Empty, or why the path is refused, in one
    // sentence: not a regular file (a directory, a FIFO, a device), or a
    // file that cannot be created.
    std::string open(const std::string& path);

    std::ostream& stream() { return out_; }

    // Puts the written report in place. Empty, or why it could not be.
    std::string commit();

private:
    void discard();

    std::string target_;
    std::string temporary_;  // empty when the target is written directly
    std::ofstream out_;
};
