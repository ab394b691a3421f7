#include "callgrind.h"

#include <gtest/gtest.h>

#include <fstream>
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
// built: every call of every pass reaches its routine.
TEST(KorvCalls, EveryCallOfEveryPassIsMade)
{
    const auto counts = callgrind_call_counts(KORV_1, CALLGRIND_WORK_DIR);
    ASSERT_FALSE(counts.empty()) << "callgrind did not run " << KORV_1;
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
    EXPECT_EQ(string_comparisons_in_compare_strings(callgrind_profile_path(KORV_1, CALLGRIND_WORK_DIR)), 100000);
}

}  // namespace
