/*
 * Runs programs through the shell and judges what comes back: exit status, captured text, and
 * agreement with a golden copy. The stream checks are layered: meets_stream_contract runs its own
 * variants and then calls reports_failed_writes, which starts with fails_to_write, and a failure
 * at any stage is returned at once with its message. They rest on run_program, which captures
 * standard output alone, so a check that wants standard error redirects it in the command text.
 * The /proc scan and the wait status text stand apart from these and share no state with them.
 */
#include "test_support.h"

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <vector>

#include <dirent.h>
#include <sys/wait.h>

// Single quotes keep the shell from interpreting anything but a single quote itself, so that one
// closes the quoting, adds an escaped quote and reopens it: it's becomes 'it'\''s'. An empty word
// becomes '', which still counts as an argument.
std::string shell_quote(const std::string& word)
{
    std::string quoted = "'";
    for (const char c : word) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

std::string program_command(const std::string& path)
{
    const std::string launcher = SYNTHBENCH_LAUNCHER;
    // The launcher is left unquoted, so the shell splits it into words and it may carry options of
    // its own.
    return launcher.empty() ? shell_quote(path) : launcher + " " + shell_quote(path);
}

program_run run_program(const std::string& command_line)
{
    // The status stays -1 if popen fails or the shell does not exit normally.
    program_run run{{}, -1};
    FILE* pipe = popen(command_line.c_str(), "r");
    if (pipe == nullptr)
        return run;
    char buffer[4096];
    std::size_t count = 0;
    // Reads to end of file before pclose, since closing the pipe earlier could kill a program that
    // is still writing. Appending by count keeps null bytes.
    while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        run.output.append(buffer, count);
    const int status = pclose(pipe);
    if (status != -1 && WIFEXITED(status))
        run.exit_status = WEXITSTATUS(status);
    return run;
}

::testing::AssertionResult fails_to_write(const std::string& command)
{
    // Order matters: 2>&1 first points standard error at the captured pipe, then standard output
    // moves away. Reversed, both would go to /dev/full. The redirections bind to the last command
    // in the string, so command should be a single one.
    for (const char* failing : {" 2>&1 >/dev/full </dev/null", " 2>&1 >&- </dev/null"}) {
        const program_run run = run_program(command + failing);
        // The first line feed must be the last character. The empty test is needed because find
        // would give npos and size() - 1 wraps to the same value.
        const bool one_line = !run.output.empty() && run.output.find('\n') == run.output.size() - 1;
        if (run.exit_status != 1 || !one_line || run.output.find("standard output") == std::string::npos)
            return ::testing::AssertionFailure() << command << failing << " exited " << run.exit_status
                                                 << " with standard error \"" << run.output << "\"";
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult reports_failed_writes(const std::string& command)
{
    if (::testing::AssertionResult failing = fails_to_write(command); !failing)
        return failing;
    const program_run written = run_program(command + " 2>&1 >/dev/null </dev/null");
    if (written.exit_status != 0 || !written.output.empty())
        return ::testing::AssertionFailure() << command << " >/dev/null exited " << written.exit_status
                                             << " with standard error \"" << written.output << "\"";
    return ::testing::AssertionSuccess();
}

std::vector<pid_t> children_of(pid_t pid)
{
    std::vector<pid_t> children;
    DIR* proc = opendir("/proc");
    // If /proc cannot be opened the loop ends at once and the list is empty. Names that are not
    // numbers give 0 from atoi and are skipped.
    while (dirent* entry = proc ? readdir(proc) : nullptr) {
        const pid_t candidate = std::atoi(entry->d_name);
        if (candidate <= 0)
            continue;
        std::ifstream stat("/proc/" + std::to_string(candidate) + "/stat");
        std::string line;
        std::getline(stat, line);
        // The parent is the second field after the parenthesised name.
        const std::size_t close = line.rfind(')');
        // A process can vanish between the listing and the open; its line is then empty and it is
        // passed over. The search runs from the end because a name may hold parentheses: "42 (a)
        // b) S 7" still yields state S and parent 7.
        if (close == std::string::npos)
            continue;
        char state = 0;
        int parent = 0;
        if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &parent) == 2 && parent == pid)
            children.push_back(candidate);
    }
    if (proc)
        closedir(proc);
    return children;
}

std::string describe_wait_status(int status)
{
    if (WIFEXITED(status))
        return "exited with status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return "was killed by signal " + std::to_string(WTERMSIG(status));
    if (WIFSTOPPED(status))
        return "was stopped by signal " + std::to_string(WSTOPSIG(status));
    return "ended with wait status " + std::to_string(status);
}

std::string read_file(const std::string& path)
{
    // A file that cannot be opened reads as an empty string, which report_matches_golden relies on
    // for its missing-or-empty message.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

namespace {

// A final line feed adds no empty last line, but empty lines inside are kept: "a\n\nb\n" gives
// "a", "" and "b".
std::vector<std::string> split_lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

}  // namespace

::testing::AssertionResult report_matches_golden(const std::string& report, const std::string& golden_path)
{
    const std::string golden = read_file(golden_path);
    if (golden.empty())
        return ::testing::AssertionFailure() << "golden copy " << golden_path << " is missing or empty";
    // Checked here because split_lines gives the same result with or without the final line feed.
    if (report.empty() || report.back() != '\n')
        return ::testing::AssertionFailure() << "the report does not end in a line feed";
    const auto expected = split_lines(golden);
    const auto actual = split_lines(report);
    std::size_t a = 0;
    // The index a moves only on a match, so an absent optional line leaves the same report line
    // for the next golden line. With golden lines report, ~time, ?rating and end, a report lacking
    // the rating has a = 2 at both ?rating and end, and finishes at 3. There is no backtracking:
    // an optional pattern that fits a line uses it up.
    for (std::size_t g = 0; g < expected.size(); ++g) {
        const std::string& want = expected[g];
        const bool optional = !want.empty() && want[0] == '?';
        const bool pattern = optional || (!want.empty() && want[0] == '~');
        const bool matches = a < actual.size() && (pattern ? std::regex_match(actual[a], std::regex(want.substr(1)))
                                                           : actual[a] == want);
        if (matches) {
            ++a;
        } else if (!optional) {
            return ::testing::AssertionFailure() << golden_path << " line " << g + 1 << ":\n  expected: \"" << want
                                                 << "\"\n  actual:   \""
                                                 << (a < actual.size() ? actual[a] : "(end of report)") << "\"";
        }
    }
    if (a != actual.size())
        return ::testing::AssertionFailure() << golden_path << ": the report has " << actual.size() - a
                                             << " more lines, from: \"" << actual[a] << "\"";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult meets_stream_contract(const std::string& command, const std::string& golden_path)
{
    // A program that waits for input, or for a reader, is stopped after ten
    // minutes, which an emulated program on a loaded machine stays well inside.
    const std::string limited = "timeout 600 " + command;
    const struct {
        const char* name;
        std::string command_line;
    } ignored[] = {
        {"with arguments", limited + " a -b c </dev/null"},
        {"with input", "echo 'input the program must not read' | " + limited + " 5"},
        {"with endless input", limited + " </dev/zero"},
    };
    // Each variant runs twice, once for each stream, because run_program returns one stream and
    // mixing them would spoil the golden comparison.
    for (const auto& variant : ignored) {
        const program_run run = run_program(variant.command_line + " 2>/dev/null");
        if (run.exit_status != 0)
            return ::testing::AssertionFailure() << variant.name << ": exit status " << run.exit_status;
        if (const auto same = report_matches_golden(run.output, golden_path); !same)
            return ::testing::AssertionFailure() << variant.name << ": " << same.message();
        const program_run errors = run_program(variant.command_line + " 2>&1 >/dev/null");
        if (!errors.output.empty())
            return ::testing::AssertionFailure() << variant.name << ": standard error \"" << errors.output << "\"";
    }
    if (const auto failed_writes = reports_failed_writes(command); !failed_writes)
        return failed_writes;
    // The program's own status comes back on descriptor 3, past the reader.
    const program_run early = run_program("{ { " + limited +
                                          " </dev/null 2>/dev/null; echo $? >&3; } | head -c 16 >/dev/null; } 3>&1");
    // Descriptor 3 leads to the captured output, so early.output holds just the echoed status. 124
    // is what timeout returns when the limit expires; any other status passes, including one
    // caused by the closed pipe.
    if (early.output == "124\n" || early.output.empty())
        return ::testing::AssertionFailure() << command << " | head -c 16: the program did not end";
    return ::testing::AssertionSuccess();
}
