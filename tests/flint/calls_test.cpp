// Proves under callgrind, which counts exactly, that the optimiser left the
// measured work in place: every procedure call, every pass of every module
// loop, also of the two with empty bodies, and in every pass every statement
// that a keep-alive barrier guards.

#include "callgrind.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace {

const callgrind_function& costs_of(const callgrind_profile& profile, const std::string& name)
{
    static const callgrind_function none;
    for (const auto& [function, costs] : profile.functions) {
        if (function.rfind(name + "(", 0) == 0)
            return costs;
    }
    return none;
}

// The passes of every loop in the kernel, one entry per loop: the counts
// that its instructions allow.
std::vector<std::vector<long long>> kernel_loops(const callgrind_profile& profile, const std::string& space)
{
    std::vector<std::vector<long long>> loops;
    for (const auto& [name, function] : profile.functions) {
        if (name.rfind(space + "::mix_kernel(", 0) != 0 && name.rfind(space + "::module_", 0) != 0)
            continue;
        for (const auto& back_edge : function.back_edges)
            loops.push_back(loop_passes(function, back_edge));
    }
    return loops;
}

// Whether every module can be given a loop of its own that ran exactly its
// passes, or its passes divided by an unroll factor (clang unrolls module 1
// by 30 at -O3 -march=native). A loop that serves one module cannot also
// serve another.
bool each_module_has_its_loop(const std::vector<long long>& passes, const std::vector<std::vector<long long>>& loops,
                              std::vector<bool>& taken, std::size_t module = 0)
{
    if (module == passes.size())
        return true;
    const auto fits = [&](long long runs) {
        return runs > 0 && passes[module] % runs == 0 && passes[module] / runs <= 64;
    };
    for (std::size_t i = 0; i < loops.size(); ++i) {
        if (taken[i] || std::none_of(loops[i].begin(), loops[i].end(), fits))
            continue;
        taken[i] = true;
        if (each_module_has_its_loop(passes, loops, taken, module + 1))
            return true;
        taken[i] = false;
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
    const callgrind_profile profile = callgrind_profile_of(p.path, std::string(CALLGRIND_WORK_DIR) + "/callgrind." + p.name + ".out");
    ASSERT_VALGRIND_RAN(profile.outcome, p.path);
    const std::string space = p.space;

    EXPECT_EQ(costs_of(profile, space + "::mix_kernel").calls_received, 1);
    const callgrind_function& array_pass = costs_of(profile, space + "::array_pass");
    const callgrind_function& pair_step = costs_of(profile, space + "::pair_step");
    const callgrind_function& shuffle = costs_of(profile, space + "::shuffle_elements");
    EXPECT_EQ(array_pass.calls_received, 1400);
    EXPECT_EQ(pair_step.calls_received, 89900);
    EXPECT_EQ(shuffle.calls_received, 61600);

    // Each procedure runs at least its own arithmetic and moves: 6 passes of
    // 16 operations, 6 operations, 3 loads and 3 stores.
    EXPECT_GE(array_pass.instructions, 1400LL * 6 * 16);
    EXPECT_GE(pair_step.instructions, 89900LL * 6);
    EXPECT_GE(shuffle.instructions, 61600LL * 6);

    const std::vector<long long> module_passes = {1200, 1400, 34500, 21000, 3200, 89900, 61600, 9300};
    const std::vector<std::vector<long long>> loops = kernel_loops(profile, space);
    std::vector<bool> taken(loops.size(), false);
    EXPECT_TRUE(each_module_has_its_loop(module_passes, loops, taken))
        << "passes of modules 1 to 8: " << ::testing::PrintToString(module_passes)
        << "; loops found: " << ::testing::PrintToString(loops);

    // The statements that a keep-alive barrier guards (found by their text
    // without it): the optimiser would otherwise fold or drop them, so each
    // runs instructions of its own in every pass, a selection at least a
    // comparison and the setting of its result. The kernel is built with
    // line tables for this. The loops above show that the barriers of the
    // empty modules 5 and 8 hold.
    const std::string source = std::string(SYNTHBENCH_SOURCE_DIR) + "/flint/mix_kernel.cpp";
    struct guarded {
        const char* statement;
        long long passes;
        long long instructions_per_pass;
    };
    const guarded statements[] = {
        {"(sel_1 == 1 ? 2 : 3)", 34500, 2},
        {"(sel_1 > 2 ? 0 : 1)", 34500, 2},
        {"(sel_1 < 1 ? 1 : 0)", 34500, 2},
        {"((sel_1 * (sel_2 - sel_1)) * (sel_3 - sel_2))", 21000, 1},
        {"(sel_3 * sel_2 - (sel_3 - sel_1) * sel_2)", 21000, 1},
        {"((sel_3 - sel_2) * (sel_2 + sel_1))", 21000, 1},
        {"mix_array[sel_3 - 2] = ", 21000, 1},
        {"mix_array[sel_2 - 2] = ", 21000, 1},
    };
    for (const guarded& g : statements) {
        const int line = line_containing(source, g.statement);
        ASSERT_GT(line, 0) << "no line of " << source << " holds " << g.statement;
        EXPECT_GE(instructions_at_line(profile, "/flint/mix_kernel.cpp", line), g.passes * g.instructions_per_pass)
            << "line " << line << ": " << g.statement;
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, FlintCalls,
                         ::testing::Values(program{"d387", FLINT_D387, "flint_d"}, program{"d486", FLINT_D486, "flint_d"},
                                           program{"s387", FLINT_S387, "flint_s"}, program{"s486", FLINT_S486, "flint_s"}),
                         [](const ::testing::TestParamInfo<program>& info) { return std::string(info.param.name); });

}  // namespace
