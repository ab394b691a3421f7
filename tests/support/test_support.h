#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sys/types.h>

struct program_run {
    std::string output;  // everything written to standard output
    int exit_status;     // -1 when the program did not exit normally
};

// One word for the shell, whatever characters it holds.
std::string shell_quote(const std::string& word);

// The command line that runs a program of this build (through the cross
// build's emulator, if it has one), its path quoted for the shell.
std::string program_command(const std::string& path);

// Runs a shell command line and collects its standard output.
program_run run_program(const std::string& command_line);

// The processes whose parent is pid, from /proc (zombies included).
std::vector<pid_t> children_of(pid_t pid);

// How a process ended or stopped, from its wait status, for messages.
std::string describe_wait_status(int status);

std::string read_file(const std::string& path);

// Compares a report with a golden copy, line by line. A golden line that
// starts with '~' is an ECMAScript regular expression that the whole report
// line must match (for clock- or address-dependent lines); every other golden
// line must equal its report line byte for byte. A golden line that starts
// with '?' is a regular expression for a line that may be absent (a rating
// that only a measurable time prints). Nothing else may be left over.
::testing::AssertionResult report_matches_golden(const std::string& report, const std::string& golden_path);

// A report that cannot be written (standard output on /dev/full, or
// closed) must end the program with status 1 and exactly one line on
// standard error naming standard output.
::testing::AssertionResult fails_to_write(const std::string& command);

// As fails_to_write, and a report that can be written ends with status 0
// and nothing on standard error.
::testing::AssertionResult reports_failed_writes(const std::string& command);

// What a report program promises about its streams: arguments and input
// change nothing (the report still matches its golden copy, exit status 0,
// nothing on standard error); its failed writes are reported as
// reports_failed_writes says; a reader that closes the pipe early does not
// leave the program hanging.
::testing::AssertionResult meets_stream_contract(const std::string& command, const std::string& golden_path);
