// Proves under callgrind, which counts exactly, that the optimiser left the
// measured work in place: every procedure call, and every pass of every
// module loop, also of the two with empty bodies.

#include "test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <ostream>
#include <set>
#include <sstream>
#include <string>

namespace {

struct function_costs {
    long long instructions = 0;            // executed in the function itself
    long long calls_received = 0;
    std::multiset<long long> branch_runs;  // times each conditional jump was executed
};

std::map<std::string, function_costs> profile(const std::string& program, const std::string& out_file)
{
    std::map<std::string, function_costs> costs;
    const program_run run = run_program(VALGRIND_COMMAND " --tool=callgrind --dump-instr=yes --collect-jumps=yes"
                                        " --compress-strings=no --compress-pos=no --callgrind-out-file=" +
                                        out_file + " " + program + " >/dev/null 2>&1");
    if (run.exit_status != 0)
        return costs;
    std::ifstream in(out_file);
    std::string line;
    std::string function;
    std::string callee;
    bool skip_next = false;  // the cost line after a call or jump is not the function's own
    while (std::getline(in, line)) {
        if (skip_next) {
            skip_next = false;
        } else if (line.rfind("fn=", 0) == 0) {
            function = line.substr(3);
        } else if (line.rfind("cfn=", 0) == 0) {
            callee = line.substr(4);
        } else if (line.rfind("calls=", 0) == 0) {
            costs[callee].calls_received += std::stoll(line.substr(6));
            skip_next = true;
        } else if (line.rfind("jcnd=", 0) == 0) {
            const std::size_t slash = line.find('/');
            costs[function].branch_runs.insert(std::stoll(line.substr(slash + 1)));
            skip_next = true;
        } else if (line.rfind("jump=", 0) == 0) {
            skip_next = true;
        } else if (line.rfind("0x", 0) == 0) {
            std::istringstream fields(line);
            std::string address, source_line;
            long long ir = 0;
            if (fields >> address >> source_line >> ir)
                costs[function].instructions += ir;
        }
    }
    return costs;
}

const function_costs& costs_of(const std::map<std::string, function_costs>& costs, const std::string& name)
{
    static const function_costs none;
    for (const auto& [function, c] : costs) {
        if (function.rfind(name + "(", 0) == 0)
            return c;
    }
    return none;
}

// A loop of n passes tests its condition n + 1 times when the test is at the
// top, n times when it is at the bottom, and n - 1 times when the compiler
// also knows that the first pass runs. A loop unrolled u times (clang
// unrolls module 1 by 30 at -O3 -march=native) does so for n / u.
bool some_loop_runs(const std::map<std::string, function_costs>& costs, const std::string& space, long long passes)
{
    for (const auto& [function, c] : costs) {
        const bool in_kernel = function.rfind(space + "::mix_kernel(", 0) == 0 ||
                               function.rfind(space + "::module_", 0) == 0;
        if (!in_kernel)
            continue;
        for (long long unroll = 1; unroll <= 64; ++unroll) {
            if (passes % unroll != 0)
                continue;
            const long long unrolled = passes / unroll;
            for (const long long runs : {unrolled - 1, unrolled, unrolled + 1}) {
                if (c.branch_runs.count(runs) > 0)
                    return true;
            }
        }
    }
    return false;
}

struct program {
    const char* name;
    const char* path;
    const char* space;
};

void PrintTo(const program& p, std::ostream* out)
{
    *out << p.name;
}

class FlintCalls : public ::testing::TestWithParam<program> {};

TEST_P(FlintCalls, EveryCallAndEveryPassIsMade)
{
    const program& p = GetParam();
    const auto costs = profile(p.path, std::string(CALLGRIND_WORK_DIR) + "/callgrind." + p.name + ".out");
    ASSERT_FALSE(costs.empty()) << "callgrind did not run " << p.path;
    const std::string space = p.space;

    EXPECT_EQ(costs_of(costs, space + "::mix_kernel").calls_received, 1);
    const function_costs& array_pass = costs_of(costs, space + "::array_pass");
    const function_costs& pair_step = costs_of(costs, space + "::pair_step");
    const function_costs& shuffle = costs_of(costs, space + "::shuffle_elements");
    EXPECT_EQ(array_pass.calls_received, 1400);
    EXPECT_EQ(pair_step.calls_received, 89900);
    EXPECT_EQ(shuffle.calls_received, 61600);

    // Each procedure runs at least its own arithmetic and moves: 6 passes of
    // 16 operations, 6 operations, 3 loads and 3 stores.
    EXPECT_GE(array_pass.instructions, 1400LL * 6 * 16);
    EXPECT_GE(pair_step.instructions, 89900LL * 6);
    EXPECT_GE(shuffle.instructions, 61600LL * 6);

    struct module_loop {
        int module;
        long long passes;
    };
    for (const module_loop m : {module_loop{1, 1200}, module_loop{2, 1400}, module_loop{3, 34500},
                                module_loop{4, 21000}, module_loop{5, 3200}, module_loop{6, 89900},
                                module_loop{7, 61600}, module_loop{8, 9300}}) {
        EXPECT_TRUE(some_loop_runs(costs, space, m.passes)) << "module " << m.module << ", " << m.passes << " passes";
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, FlintCalls,
                         ::testing::Values(program{"d387", FLINT_D387, "flint_d"}, program{"d486", FLINT_D486, "flint_d"},
                                           program{"s387", FLINT_S387, "flint_s"}, program{"s486", FLINT_S486, "flint_s"}),
                         [](const ::testing::TestParamInfo<program>& info) { return std::string(info.param.name); });

}  // namespace
