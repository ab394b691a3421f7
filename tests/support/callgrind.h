#pragma once

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

// Runs a program under valgrind's callgrind, which counts every call that
// reaches a function exactly, and returns the number of calls per function
// (demangled names as callgrind prints them, such as "dgefa(double*, int, int, int*, int&)").
// A function that was inlined or removed receives no calls. Empty when the
// run failed.
std::map<std::string, long long> callgrind_call_counts(const std::string& program, const std::string& work_dir);

// Where callgrind_call_counts leaves the profile of a program: one file per
// program, so that tests of several programs can run at once.
std::string callgrind_profile_path(const std::string& program, const std::string& work_dir);

// The total of the calls to every function whose name starts with prefix
// followed by '(' or '<' (any overload or instantiation), or equals it.
long long calls_to(const std::map<std::string, long long>& counts, const std::string& name);

// What a profile with per-instruction and jump data (--dump-instr=yes
// --collect-jumps=yes) says about one function.
struct callgrind_function {
    long long calls_received = 0;
    long long instructions = 0;                         // executed in the function itself
    std::map<unsigned long long, long long> runs;       // times each instruction ran, by address
    std::set<std::pair<unsigned long long, unsigned long long>> back_edges;  // (jump, target), taken at least once
    std::set<std::pair<unsigned long long, unsigned long long>> jumps;       // every one taken, back edges too
};

struct callgrind_profile {
    std::map<std::string, callgrind_function> functions;  // by demangled name
    // Instructions executed per source file (as the line table names it)
    // and line; needs the program's line tables.
    std::map<std::pair<std::string, int>, long long> line_instructions;
};

// Runs a program under callgrind and reads the profile it leaves in
// out_file, which stays there for other readers. Empty when the run failed.
callgrind_profile callgrind_profile_of(const std::string& program, const std::string& out_file);

// The passes that a loop closed by this back edge may have run: one count,
// or two where the instructions alone cannot tell. The jump and its target
// each run once per pass, and one of them once more where the test that ends
// the loop sits. A loop entered at its top runs the fewer of the two once per
// pass. A loop that the compiler enters in its middle runs the part before
// the entry once less than the part after it; whether that part is the test
// (then the fewer runs are the passes) or the body (then the more) depends on
// what the compiler put where, so both counts are possible.
std::vector<long long> loop_passes(const callgrind_function& function,
                                   const std::pair<unsigned long long, unsigned long long>& back_edge);

// The instructions executed at a line of every source file whose path ends
// in file_suffix.
long long instructions_at_line(const callgrind_profile& profile, const std::string& file_suffix, int line);

// The number of the first line of a source file that contains text; 0 when
// none does or the file cannot be read.
int line_containing(const std::string& path, const std::string& text);
