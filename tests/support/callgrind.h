#pragma once

#include "test_support.h"

#include <map>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

// What became of a program run under valgrind. Valgrind stops a program at
// an instruction that it cannot decode (Debian 12's 3.19 decodes no AVX-512,
// which -march=native emits on such a processor); then nothing can be proved
// about the program under valgrind, which differs from a run that failed.
enum class valgrind_outcome { ran, cannot_decode, failed };
void PrintTo(valgrind_outcome outcome, std::ostream* out);

// Classifies a finished run by its exit status and what valgrind wrote on
// standard error.
valgrind_outcome classify_valgrind_run(int exit_status, const std::string& valgrind_messages);

// Runs a program under valgrind with the given options; valgrind's messages
// go to messages_file, the program's output nowhere.
valgrind_outcome run_under_valgrind(const std::string& options, const std::string& program,
                                    const std::string& messages_file);

// Skips the test where valgrind cannot decode the program and fails it where
// valgrind did not run it for any other reason.
#define ASSERT_VALGRIND_RAN(outcome, program)                                                                   \
    do {                                                                                                        \
        if ((outcome) == valgrind_outcome::cannot_decode)                                                       \
            GTEST_SKIP() << "call counts: not provable here, valgrind cannot run AVX-512 code (" << (program)    \
                         << " contains an instruction valgrind cannot decode)";                                  \
        ASSERT_EQ((outcome), valgrind_outcome::ran) << "callgrind did not run " << (program);                  \
    } while (false)

struct callgrind_counts {
    valgrind_outcome outcome = valgrind_outcome::failed;
    std::map<std::string, long long> calls;  // by function
};

// Runs a program under valgrind's callgrind, which counts every call that
// reaches a function exactly, and returns the number of calls per function
// (demangled names as callgrind prints them, such as "dgefa(double*, int, int, int*, int&)").
// A function that was inlined or removed receives no calls. Empty unless
// the run succeeded.
callgrind_counts callgrind_call_counts(const std::string& program, const std::string& work_dir);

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
    valgrind_outcome outcome = valgrind_outcome::failed;
    std::map<std::string, callgrind_function> functions;  // by demangled name
    // Instructions executed per source file (as the line table names it)
    // and line; needs the program's line tables.
    std::map<std::pair<std::string, int>, long long> line_instructions;
};

// Runs a program under callgrind and reads the profile it leaves in
// out_file, which stays there for other readers. Empty unless the run
// succeeded.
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
