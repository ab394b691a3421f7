/*
 * Runs programs under valgrind's callgrind and reads the text profile it writes into call counts,
 * instruction runs and taken jumps. Both profile readers start the program through
 * run_under_valgrind, which judges the run by its exit status and log, and they open the profile
 * only if the outcome is ran. They turn off name and position compression, so that a line gives
 * its name or address in full. The other functions query the resulting maps; loop_passes needs the
 * runs and jumps of one function.
 */
#include "callgrind.h"

#include "test_support.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

std::string callgrind_profile_path(const std::string& program, const std::string& work_dir)
{
    // With no slash, find_last_of gives npos and npos + 1 wraps to 0, so the whole name stays;
    // "bin/flint" in "w" gives "w/callgrind.flint.out".
    return work_dir + "/callgrind." + program.substr(program.find_last_of('/') + 1) + ".out";
}

void PrintTo(valgrind_outcome outcome, std::ostream* out)
{
    // Indexed by the enumerator's value, so the words must keep the order of valgrind_outcome.
    const char* const words[] = {"ran", "cannot decode an instruction", "failed"};
    *out << words[static_cast<int>(outcome)];
}

valgrind_outcome classify_valgrind_run(int exit_status, const std::string& valgrind_messages)
{
    if (exit_status == 0)
        return valgrind_outcome::ran;
    for (const char* undecoded : {"unhandled instruction bytes", "Unrecognised instruction"}) {
        if (valgrind_messages.find(undecoded) != std::string::npos)
            return valgrind_outcome::cannot_decode;
    }
    return valgrind_outcome::failed;
}

valgrind_outcome run_under_valgrind(const std::string& options, const std::string& program,
                                    const std::string& messages_file)
{
    // Messages of an earlier run must not speak for this one.
    std::remove(messages_file.c_str());
    // The options go in unquoted so that the shell splits them into words; a caller must quote any
    // path among them.
    const program_run run = run_program(shell_quote(VALGRIND_COMMAND) + " " + options + " " +
                                        shell_quote("--log-file=" + messages_file) + " " + shell_quote(program) +
                                        " >/dev/null 2>&1");
    return classify_valgrind_run(run.exit_status, read_file(messages_file));
}

callgrind_counts callgrind_call_counts(const std::string& program, const std::string& work_dir)
{
    callgrind_counts counts;
    const std::string out_file = callgrind_profile_path(program, work_dir);
    counts.outcome = run_under_valgrind("--tool=callgrind --compress-strings=no --compress-pos=no"
                                        " " + shell_quote("--callgrind-out-file=" + out_file),
                                        program, out_file + ".log");
    if (counts.outcome != valgrind_outcome::ran)
        return counts;

    std::ifstream in(out_file);
    std::string line;
    std::string callee;
    while (std::getline(in, line)) {
        if (line.rfind("cfn=", 0) == 0) {
            callee = line.substr(4);
        } else if (line.rfind("calls=", 0) == 0 && !callee.empty()) {
            // Adds up, since one function may be called from several places; stoll stops at the
            // first space, so "calls=3 0x40 7" adds 3.
            counts.calls[callee] += std::stoll(line.substr(6));
            // A later calls= line without its own cfn= must not be charged to this name.
            callee.clear();
        }
    }
    return counts;
}

long long calls_to(const std::map<std::string, long long>& counts, const std::string& name)
{
    long long total = 0;
    for (const auto& [function, calls] : counts) {
        if (function.rfind(name, 0) != 0)
            continue;
        // The character after the prefix decides: "dgefa" takes in "dgefa(int)" and "dgefa<float>"
        // but not "dgefa2(int)".
        if (function.size() == name.size() || function[name.size()] == '(' || function[name.size()] == '<')
            total += calls;
    }
    return total;
}

namespace {

unsigned long long address_of(const std::string& position)
{
    // Stops at the first character that is not a hex digit, so a whole cost line can be passed:
    // "0x1f 12 3" gives 31.
    return std::stoull(position, nullptr, 16);
}

}  // namespace

callgrind_profile callgrind_profile_of(const std::string& program, const std::string& out_file)
{
    callgrind_profile profile;
    profile.outcome = run_under_valgrind("--tool=callgrind --dump-instr=yes --collect-jumps=yes"
                                         " --compress-strings=no --compress-pos=no " +
                                             shell_quote("--callgrind-out-file=" + out_file),
                                         program, out_file + ".log");
    if (profile.outcome != valgrind_outcome::ran)
        return profile;

    std::ifstream in(out_file);
    std::string line;
    std::string function_file;
    std::string cost_file;  // differs from function_file inside inlined code
    // Stays valid while callees are added to profile.functions, because std::map does not move its
    // elements.
    callgrind_function* function = nullptr;
    std::string callee;
    bool call_cost_next = false;  // the line after calls= is the call's inclusive cost
    long long jump_count = -1;    // a taken jump waits for its own position
    unsigned long long jump_target = 0;
    while (std::getline(in, line)) {
        // Must come before the prefix tests: the line starts with an address like a plain cost
        // line, and would add the callee's cost to the caller's own instructions.
        if (call_cost_next) {
            call_cost_next = false;
        } else if (jump_count >= 0) {
            const unsigned long long source = address_of(line);
            // A conditional jump that was never taken, such as "jcnd=0/7", leaves no edge.
            if (jump_count > 0 && function != nullptr) {
                function->jumps.insert({source, jump_target});
                if (jump_target < source)
                    function->back_edges.insert({source, jump_target});
            }
            jump_count = -1;
        } else if (line.rfind("fl=", 0) == 0) {
            function_file = cost_file = line.substr(3);
        } else if (line.rfind("fi=", 0) == 0 || line.rfind("fe=", 0) == 0) {
            cost_file = line.substr(3);
        } else if (line.rfind("fn=", 0) == 0) {
            function = &profile.functions[line.substr(3)];
            // The previous function may have ended inside inlined code from another file.
            cost_file = function_file;
        } else if (line.rfind("cfn=", 0) == 0) {
            callee = line.substr(4);
        } else if (line.rfind("calls=", 0) == 0) {
            profile.functions[callee].calls_received += std::stoll(line.substr(6));
            call_cost_next = true;
        } else if (line.rfind("jump=", 0) == 0 || line.rfind("jcnd=", 0) == 0) {
            // jump=<count> <target> or jcnd=<taken>/<executed> <target>
            std::istringstream fields(line.substr(5));
            std::string counts, target;
            fields >> counts >> target;
            // For "jcnd=3/10 0x40" stoll stops at the slash and gives 3, the times taken.
            jump_count = std::stoll(counts);
            jump_target = address_of(target);
        } else if (line.rfind("0x", 0) == 0 && function != nullptr) {
            std::istringstream fields(line);
            std::string address;
            int source_line = 0;
            long long ir = 0;
            if (fields >> address >> source_line >> ir) {
                function->instructions += ir;
                function->runs[address_of(address)] += ir;
                profile.line_instructions[{cost_file, source_line}] += ir;
            }
        }
    }
    return profile;
}

std::vector<long long> loop_passes(const callgrind_function& function,
                                   const std::pair<unsigned long long, unsigned long long>& back_edge)
{
    const auto runs_of = [&](unsigned long long address) {
        const auto found = function.runs.find(address);
        return found == function.runs.end() ? 0LL : found->second;
    };
    const unsigned long long jump = back_edge.first;
    const unsigned long long target = back_edge.second;
    const long long fewer = std::min(runs_of(jump), runs_of(target));
    const long long more = std::max(runs_of(jump), runs_of(target));
    // True if a taken jump from outside the loop lands past its first instruction. With target
    // 0x10 and jump 0x30, a jump from 0x08 to 0x20 counts, one from 0x18 to 0x20 does not.
    const bool entered_in_its_middle =
        std::any_of(function.jumps.begin(), function.jumps.end(), [&](const auto& other) {
            const auto [from, to] = other;
            return to > target && to <= jump && (from < target || from > jump);
        });
    // Runs of 9 and 10 give {9, 10} for such an entry and {9} for a loop entered at its top.
    if (entered_in_its_middle && more == fewer + 1)
        return {fewer, more};
    return {fewer};
}

long long instructions_at_line(const callgrind_profile& profile, const std::string& file_suffix, int line)
{
    long long total = 0;
    for (const auto& [position, instructions] : profile.line_instructions) {
        const std::string& file = position.first;
        // The size is tested first because a shorter file name would wrap the start position and
        // make compare throw out_of_range.
        if (position.second == line && file.size() >= file_suffix.size() &&
            file.compare(file.size() - file_suffix.size(), file_suffix.size(), file_suffix) == 0)
            total += instructions;
    }
    return total;
}

int line_containing(const std::string& path, const std::string& text)
{
    std::ifstream in(path);
    std::string line;
    // Counts from 1, which leaves 0 free for no match.
    for (int number = 1; std::getline(in, line); ++number) {
        if (line.find(text) != std::string::npos)
            return number;
    }
    return 0;
}
