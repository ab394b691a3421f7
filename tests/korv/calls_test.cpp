#include "callgrind.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>

namespace {

// The string comparisons that Compare_Strings makes, read from the profile
// that callgrind_call_counts leaves in the work directory. The dynamic
// loader calls strcmp too, so only this caller counts. The comparison may
// reach the C library as strcmp or, on glibc, as the variant chosen for the
// processor (__strcmp_avx2 and the like).
long long string_comparisons_in_compare_strings(const std::string& profile)
{
    std::ifstream in(profile);
    std::string line;
    std::string caller;
    bool counting = false;
    long long total = 0;
    while (std::getline(in, line)) {
        if (line.rfind("fn=", 0) == 0) {
            caller = line.substr(3);
        } else if (line.rfind("cfn=", 0) == 0) {
            const std::string callee = line.substr(4);
            counting = caller.rfind("korv::Compare_Strings(", 0) == 0 &&
                       (callee == "strcmp" || callee.rfind("__strcmp", 0) == 0);
        } else if (line.rfind("calls=", 0) == 0) {
            if (counting)
                total += std::stoll(line.substr(6));
            counting = false;
        }
    }
    return total;
}

// A full run of 100000 passes, at whatever optimisation level korv_1 was
// built: every call of every pass reaches its routine, and every statement
// that a keep-alive barrier guards runs in every pass.
TEST(KorvCalls, EveryCallOfEveryPassIsMade)
{
    const std::string profile_path = callgrind_profile_path(KORV_1, CALLGRIND_WORK_DIR);
    const callgrind_profile profile = callgrind_profile_of(KORV_1, profile_path);
    ASSERT_VALGRIND_RAN(profile.outcome, KORV_1);
    std::map<std::string, long long> counts;
    for (const auto& [function, costs] : profile.functions)
        counts[function] = costs.calls_received;
    const struct {
        const char* routine;
        long long calls;
    } expected[] = {
        {"korv::Reset_Glob_Flags", 100000}, {"korv::Update_Glob_Flags", 100000}, {"korv::Compare_Strings", 100000},
        {"korv::Sum_Plus_Two", 300000},     {"korv::Update_Arrays", 100000},     {"korv::Process_Record", 100000},
        {"korv::Follow_Ptr_Glob", 100000},  {"korv::Map_Enum", 100000},          {"korv::Is_Enum_2", 100000},
        {"korv::Compare_Letters", 300000},  {"korv::Adjust_Int", 100000},        {"korv::Run_Passes", 1},
    };
    for (const auto& e : expected)
        EXPECT_EQ(calls_to(counts, e.routine), e.calls) << e.routine;
    EXPECT_EQ(string_comparisons_in_compare_strings(profile_path), 100000);

    // Without its barrier the optimiser would fold or drop each of these, so
    // each runs at least one instruction of its own per pass (the routines
    // are built with line tables for this).
    const struct {
        const char* file;
        const char* statement;
    } guarded[] = {
        {"korv/korv_passes.cpp", "Int_2_Loc = 7 * (Int_2_Loc - Int_3_Loc) - Int_1_Loc;"},
        {"korv/korv_routines.cpp", "if (Letter_Loc >= 'W' && Letter_Loc < 'Z')"},
        {"korv/korv_routines.cpp", "if (Letter_Loc == 'R')"},
    };
    for (const auto& g : guarded) {
        const std::string source = std::string(SYNTHBENCH_SOURCE_DIR) + "/" + g.file;
        const int line = line_containing(source, g.statement);
        ASSERT_GT(line, 0) << "no line of " << source << " holds " << g.statement;
        EXPECT_GE(instructions_at_line(profile, std::string("/") + g.file, line), 100000)
            << g.file << " line " << line << ": " << g.statement;
    }
}

}  // namespace
