/*
 * Checks how a run under valgrind is classified: with real programs, with made-up exit statuses
 * and messages, and with a program that does not exist. The tests that start valgrind discard the
 * callgrind profile and keep the log under CALLGRIND_WORK_DIR. The first test is built only where
 * EVEX_PROGRAM is defined.
 */
#include "callgrind.h"

#include <gtest/gtest.h>

#include <string>

namespace {

#ifdef EVEX_PROGRAM
// Valgrind 3.19 stops at the EVEX instruction before it runs, so this holds
// whether or not the processor has AVX-512.
TEST(ValgrindOutcome, AnInstructionValgrindCannotDecodeIsToldApart)
{
    const struct {
        const char* program;
        valgrind_outcome outcome;
    } cases[] = {
        {EVEX_PROGRAM, valgrind_outcome::cannot_decode},
        {PLAIN_PROGRAM, valgrind_outcome::ran},
    };
    for (const auto& c : cases) {
        const std::string program = c.program;
        const std::string messages = std::string(CALLGRIND_WORK_DIR) + "/" +
                                     program.substr(program.find_last_of('/') + 1) + ".valgrind.log";
        EXPECT_EQ(run_under_valgrind("--tool=callgrind --callgrind-out-file=/dev/null", program, messages), c.outcome)
            << program << ": " << read_file(messages);
    }
}
#endif

TEST(ValgrindOutcome, OnlyAnUndecodedInstructionExcusesAFailedRun)
{
    // A shell reports death by a signal as 128 plus its number, so 132 is signal 4 (SIGILL) and
    // 139 signal 11; -1 is what run_program gives when there was no normal exit.
    const struct {
        int exit_status;
        const char* messages;
        valgrind_outcome outcome;
    } cases[] = {
        {0, "", valgrind_outcome::ran},
        {132, "vex amd64->IR: unhandled instruction bytes: 0x62 0xF1 0xFD 0x48\n", valgrind_outcome::cannot_decode},
        {132, "valgrind: Unrecognised instruction at address 0x10ee70.\n", valgrind_outcome::cannot_decode},
        {1, "valgrind: failed to start tool 'callgrind'\n", valgrind_outcome::failed},
        {-1, "", valgrind_outcome::failed},
        {139, "Process terminating with default action of signal 11 (SIGSEGV)\n", valgrind_outcome::failed},
    };
    for (const auto& c : cases)
        EXPECT_EQ(classify_valgrind_run(c.exit_status, c.messages), c.outcome) << c.exit_status << " " << c.messages;
}

TEST(ValgrindOutcome, AMissingProgramFails)
{
    const std::string messages = std::string(CALLGRIND_WORK_DIR) + "/missing.valgrind.log";
    // The log should name no undecoded instruction, so the non-zero status alone makes this
    // failed.
    EXPECT_EQ(run_under_valgrind("--tool=callgrind --callgrind-out-file=/dev/null",
                                 std::string(CALLGRIND_WORK_DIR) + "/no-such-program", messages),
              valgrind_outcome::failed);
}

}  // namespace
