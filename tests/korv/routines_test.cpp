/*
 * Calls the korv routines directly in the test process and checks their results and the globals
 * they change. The routines share state through those globals, so the fixture points the two
 * record pointers at its own records and resets everything before each test; tests that loop over
 * whole states call SetUp again themselves. The first tests take one routine at a time with chosen
 * inputs. The last two run whole passes from the start state and check the final state, first as
 * it should be and then with one value spoiled at a time.
 */
#include "korv_expected.h"
#include "korv_passes.h"
#include "korv_routines.h"
#include "korv_state.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <utility>
#include <vector>

namespace {

using namespace korv;

// Two records of the test's own in place of the allocated ones, and the
// globals cleared as at program start.
class KorvRoutines : public ::testing::Test {
protected:
    // Some tests also call this inside a loop, so it has to reset everything that an earlier round
    // may have changed, not just what a new fixture object lacks.
    void SetUp() override
    {
        // The fill patterns are not zero, so a field that a routine fails to write is unlikely to
        // pass for a correct value.
        std::memset(&Glob, 0x5a, sizeof Glob);
        // The record at Next_Ptr_Glob may start with anything.
        std::memset(&Next, 0xa5, sizeof Next);
        std::memset(&Locals, 0x33, sizeof Locals);
        Ptr_Glob = &Glob;
        Next_Ptr_Glob = &Next;
        Int_Glob = 0;
        Bool_Glob = 0;
        Ch_1_Glob = 0;
        Ch_2_Glob = 0;
        std::memset(Arr_1_Glob, 0, sizeof Arr_1_Glob);
        std::memset(Arr_2_Glob, 0, sizeof Arr_2_Glob);
    }

    void TearDown() override
    {
        // The records go away with the fixture object, so the globals must not keep pointing at
        // them.
        Ptr_Glob = nullptr;
        Next_Ptr_Glob = nullptr;
    }

    // Glob is the record that Ptr_Glob points to and Next the one linked behind it; the routines
    // reach both through the global pointers.
    Comp_Record Glob;
    Comp_Record Next;
    // The variables that Run_Passes works on, kept here so that they can be examined after it
    // returns.
    Pass_Locals Locals;
};

// An array cannot be returned from a function, but a struct that holds one can, which lets Edited
// be used directly in a table.
struct Text {
    Fixed_String Chars;
};

// A copy of base with some of its characters replaced.
Text Edited(const char* base, std::vector<std::pair<int, char>> edits = {})
{
    Text text;
    // Copies the full array size, so base must supply that many bytes.
    std::memcpy(text.Chars, base, sizeof(Fixed_String));
    for (const auto& [index, letter] : edits)
        text.Chars[index] = letter;
    return text;
}

TEST_F(KorvRoutines, SumPlusTwo)
{
    struct sum_case {
        Integer a, b, sum;
    };
    for (const sum_case& c : {sum_case{2, 3, 7}, sum_case{10, 5, 17}, sum_case{6, 10, 18}, sum_case{-9, 4, -3}}) {
        // No case expects -1, so a routine that stores nothing is caught.
        Integer out = -1;
        Sum_Plus_Two(c.a, c.b, out);
        EXPECT_EQ(out, c.sum) << c.a << ", " << c.b;
    }
}

TEST_F(KorvRoutines, MapEnum)
{
    struct map_case {
        // An int, so that the table can also hold 5 and 255, which have no enumerator.
        int in;
        Integer int_glob;
        Enum_Type out;
    };
    // Int_Glob matters for Enum_1 alone: up to 100 the result is Enum_3, from 101 on it is Enum_0.
    // The two values without an enumerator give Enum_3.
    const map_case cases[] = {
        {Enum_0, 5, Enum_0},   {Enum_1, 100, Enum_3}, {Enum_1, 101, Enum_0}, {Enum_1, -101, Enum_3},
        {Enum_2, 5, Enum_1},   {Enum_3, 5, Enum_3},   {Enum_4, 5, Enum_2},   {5, 5, Enum_3},
        {255, 200, Enum_3},
    };
    for (const map_case& c : cases) {
        Int_Glob = c.int_glob;
        // A value that no case expects, so that an output left unwritten shows up.
        auto out = static_cast<Enum_Type>(0xee);
        Map_Enum(static_cast<Enum_Type>(c.in), out);
        EXPECT_EQ(out, c.out) << "Enum_In " << c.in << ", Int_Glob " << c.int_glob;
        EXPECT_EQ(Int_Glob, c.int_glob);
    }
    for (int value = 0; value < 256; ++value)
        EXPECT_EQ(Is_Enum_2(static_cast<Enum_Type>(value)), value == Enum_2 ? 1 : 0) << value;
}

TEST_F(KorvRoutines, CompareLettersStoresOnlyAnEqualLetter)
{
    struct letters_case {
        Letter a, b;
        Enum_Type result;
        Letter ch_1_glob;
    };
    // The mark '#' stands for a global left untouched. 0xe9 and 0x69 differ only in the top bit,
    // so a comparison that ignored that bit would wrongly find them equal.
    const letters_case cases[] = {
        {'A', 'C', Enum_0, '#'}, {'R', 'V', Enum_0, '#'}, {'C', 'C', Enum_1, 'C'},
        {0xe9, 0xe9, Enum_1, 0xe9}, {0xe9, 0x69, Enum_0, '#'},
    };
    for (const letters_case& c : cases) {
        Ch_1_Glob = '#';
        EXPECT_EQ(Compare_Letters(c.a, c.b), c.result) << c.a << " " << c.b;
        EXPECT_EQ(Ch_1_Glob, c.ch_1_glob) << c.a << " " << c.b;
    }
}

// Str_A[2] against Str_B[3], then the string comparison. When those two
// letters are equal the letter itself takes the place of 'A'.
TEST_F(KorvRoutines, CompareStrings)
{
    struct strings_case {
        const char* what;
        Text a, b;
        Boolean result;
        Integer int_glob;
        Letter ch_1_glob;
    };
    // First_String has R at index 2 and V at index 3. Int_Glob keeps its 99 unless the string
    // comparison finds the first string greater; it then becomes 10 after unequal letters, 14
    // after an equal W or Y, and 9 after an equal V or Z, the neighbours just outside that range.
    // An equal R gives 1 straight away and leaves 99 in place.
    const strings_case cases[] = {
        {"1'ST < 2'ND", Edited(First_String), Edited(Second_String), 0, 99, '#'},
        {"2'ND > 1'ST", Edited(Second_String), Edited(First_String), 1, 10, '#'},
        {"1'ST = 1'ST", Edited(First_String), Edited(First_String), 0, 99, '#'},
        {"equal R", Edited(First_String), Edited(First_String, {{3, 'R'}}), 1, 99, 'R'},
        {"equal W", Edited(First_String, {{2, 'W'}}), Edited(First_String, {{3, 'W'}}), 1, 14, 'W'},
        {"equal Y", Edited(First_String, {{2, 'Y'}}), Edited(First_String, {{3, 'Y'}}), 1, 14, 'Y'},
        {"equal Z", Edited(First_String, {{2, 'Z'}}), Edited(First_String, {{3, 'Z'}}), 1, 9, 'Z'},
        {"equal V", Edited(First_String, {{2, 'V'}}), Edited(First_String), 1, 9, 'V'},
        {"equal X, less", Edited(First_String, {{2, 'X'}}), Edited(First_String, {{2, 'Y'}, {3, 'X'}}), 0, 99, 'X'},
    };
    for (const strings_case& c : cases) {
        Int_Glob = 99;
        Ch_1_Glob = '#';
        EXPECT_EQ(Compare_Strings(c.a.Chars, c.b.Chars), c.result) << c.what;
        EXPECT_EQ(Int_Glob, c.int_glob) << c.what;
        EXPECT_EQ(Ch_1_Glob, c.ch_1_glob) << c.what;
    }
}

TEST_F(KorvRoutines, AdjustInt)
{
    // With 'A' the result is in + 9 - Int_Glob: 1 + 9 - 5 gives 5, and -20 + 9 - 3 gives -14.
    struct adjust_case {
        Integer in, int_glob;
        Letter ch_1_glob;
        Integer out;
    };
    // With Ch_1_Glob other than 'A' the integer is left alone.
    const adjust_case cases[] = {
        {1, 5, 'A', 5}, {-20, 3, 'A', -14}, {1, 5, 'B', 1}, {1, 5, 0, 1}, {1, 5, 'a', 1},
    };
    for (const adjust_case& c : cases) {
        Int_Glob = c.int_glob;
        Ch_1_Glob = c.ch_1_glob;
        Integer value = c.in;
        Adjust_Int(value);
        EXPECT_EQ(value, c.out) << c.in << ", Int_Glob " << c.int_glob << ", Ch_1_Glob " << c.ch_1_glob;
    }
}

TEST_F(KorvRoutines, GlobFlags)
{
    // Both start with values other than the reset ones, so the checks prove that the routine
    // stored something.
    Ch_1_Glob = 'Q';
    Bool_Glob = 1;
    Reset_Glob_Flags();
    EXPECT_EQ(Ch_1_Glob, 'A');
    EXPECT_EQ(Bool_Glob, 0);

    struct flags_case {
        Letter ch_1_glob;
        Boolean before, after;
    };
    // Bool_Glob becomes 1 when Ch_1_Glob is 'A' and otherwise keeps its value; a 1 is never
    // cleared here.
    for (const flags_case& c : {flags_case{'A', 0, 1}, flags_case{'A', 1, 1}, flags_case{'B', 0, 0},
                                flags_case{'B', 1, 1}}) {
        Ch_1_Glob = c.ch_1_glob;
        Bool_Glob = c.before;
        Ch_2_Glob = 0;
        Update_Glob_Flags();
        EXPECT_EQ(Bool_Glob, c.after) << c.ch_1_glob << " " << c.before;
        EXPECT_EQ(Ch_2_Glob, 'B');
        EXPECT_EQ(Ch_1_Glob, c.ch_1_glob);
    }
}

TEST_F(KorvRoutines, UpdateArraysWritesExactlyItsElements)
{
    // Lists one element expected to differ from zero; all others must be zero.
    struct element {
        int row, column, value;  // row -1: Arr_1_Glob
    };
    struct arrays_case {
        Integer a, b;
        std::vector<element> non_zero;
    };
    // The index used is a + 5. For 3 and 7 it is 8: Arr_1_Glob[8] and [9] receive 7 and [38]
    // receives 8, while in Arr_2_Glob [8][8] and [8][9] receive 8, [8][7] goes from 10 to 11, and
    // [28][8] receives 7. For 0 and 9 the index is 5, so [5][4] goes from 0 to 1 and [8][7] keeps
    // its 10.
    const arrays_case cases[] = {
        {3, 7, {{-1, 8, 7}, {-1, 9, 7}, {-1, 38, 8}, {8, 7, 11}, {8, 8, 8}, {8, 9, 8}, {28, 8, 7}}},
        {0, 9, {{-1, 5, 9}, {-1, 6, 9}, {-1, 35, 5}, {5, 4, 1}, {5, 5, 5}, {5, 6, 5}, {25, 5, 9}, {8, 7, 10}}},
    };
    for (const arrays_case& c : cases) {
        // Clears both arrays, or elements written by the previous case would count as stray
        // writes.
        SetUp();
        Arr_2_Glob[8][7] = 10;
        Update_Arrays(Arr_1_Glob, Arr_2_Glob, c.a, c.b);
        Arr_1_Dim want_1 = {};
        Arr_2_Dim want_2 = {};
        for (const element& e : c.non_zero)
            (e.row < 0 ? want_1[e.column] : want_2[e.row][e.column]) = e.value;
        // Compares every element, so a write outside the listed places fails as well.
        for (int i = 0; i < 50; ++i) {
            EXPECT_EQ(Arr_1_Glob[i], want_1[i]) << "Arr_1_Glob[" << i << "] after " << c.a << ", " << c.b;
            for (int j = 0; j < 50; ++j)
                EXPECT_EQ(Arr_2_Glob[i][j], want_2[i][j])
                    << "Arr_2_Glob[" << i << "][" << j << "] after " << c.a << ", " << c.b;
        }
        EXPECT_EQ(Int_Glob, 5);
    }
}

TEST_F(KorvRoutines, FollowPtrGlob)
{
    Set_Start_State(Locals);
    // The value that Update_Arrays leaves behind. It gives the 17 below as 10 + 5 + 2.
    Int_Glob = 5;
    Comp_Record* target = nullptr;
    Follow_Ptr_Glob(target);
    EXPECT_EQ(target, &Next);
    EXPECT_EQ(Glob.Int_Comp, 17);
    EXPECT_EQ(Int_Glob, 5);
}

TEST_F(KorvRoutines, FollowPtrGlobWithNullPtrGlobChangesNothing)
{
    Ptr_Glob = nullptr;
    Int_Glob = 5;
    // Only its address is used, as a mark that the target was not replaced; its contents are never
    // read.
    Comp_Record other;
    Comp_Record* target = &other;
    Follow_Ptr_Glob(target);
    EXPECT_EQ(target, &other);
    EXPECT_EQ(Int_Glob, 5);
}

TEST_F(KorvRoutines, ProcessRecordFromStartUp)
{
    Set_Start_State(Locals);
    Int_Glob = 5;
    Process_Record(Ptr_Glob);

    EXPECT_EQ(Glob.Ptr_Comp, &Next);
    EXPECT_EQ(Glob.Discr, Enum_0);
    EXPECT_EQ(Glob.Enum_Comp, Enum_2);
    EXPECT_EQ(Glob.Int_Comp, 17);
    EXPECT_STREQ(Glob.Str_Comp, Some_String);

    // Next began as filler, so its string shows that the record was copied. Its Enum_Comp is
    // Enum_2 sent through Map_Enum, which gives Enum_1, and its Int_Comp is 6 + 10 + 2.
    EXPECT_EQ(Next.Ptr_Comp, &Next);
    EXPECT_EQ(Next.Discr, Enum_0);
    EXPECT_EQ(Next.Enum_Comp, Enum_1);
    EXPECT_EQ(Next.Int_Comp, 18);
    EXPECT_STREQ(Next.Str_Comp, Some_String);
}

// Any other discriminant copies the linked record back over Ptr_Glob's.
TEST_F(KorvRoutines, ProcessRecordOfAnotherVariant)
{
    Set_Start_State(Locals);
    Glob.Discr = Enum_1;
    Int_Glob = 5;
    Process_Record(Ptr_Glob);

    // One loop serves both records because they end up equal. Int_Comp is 5, the value of
    // Int_Glob, in place of the 17 and 18 of the start-up variant, and Enum_Comp stays unmapped.
    for (const Comp_Record* record : {&Glob, &Next}) {
        EXPECT_EQ(record->Ptr_Comp, &Next);
        EXPECT_EQ(record->Discr, Enum_1);
        EXPECT_EQ(record->Enum_Comp, Enum_2);
        EXPECT_EQ(record->Int_Comp, 5);
        EXPECT_STREQ(record->Str_Comp, Some_String);
    }
}

TEST_F(KorvRoutines, EveryPassLeavesTheKnownAnswers)
{
    // The number of passes shows only in Arr_2_Glob[8][7]; the other final values are the same
    // after 1, 2 or 7.
    for (const Integer passes : {1, 2, 7}) {
        SetUp();
        // Has to follow SetUp, which would overwrite the start values and which sets the pointers
        // to the records being filled.
        Set_Start_State(Locals);
        Run_Passes(passes, Locals);
        EXPECT_TRUE(Final_State_Is_Expected(Locals, passes)) << passes << " passes";
        EXPECT_EQ(Arr_2_Glob[8][7], 10 + passes);
    }
}

TEST_F(KorvRoutines, KnownAnswersRejectADifferentStateAndNameIt)
{
    struct fault {
        // Text that the description of the differences must contain. Letters appear there as
        // numbers, so 'B' for 'A' reads 66 instead of 65.
        const char* named;
        std::function<void()> apply;
    };
    // One row per value that the check compares.
    const std::vector<fault> faults = {
        {"Int_Glob is 6 instead of 5", [] { Int_Glob = 6; }},
        {"Bool_Glob is 0 instead of 1", [] { Bool_Glob = 0; }},
        {"Ch_1_Glob is 66 instead of 65", [] { Ch_1_Glob = 'B'; }},
        {"Ch_2_Glob is 67 instead of 66", [] { Ch_2_Glob = 'C'; }},
        {"Arr_1_Glob[8] is 8 instead of 7", [] { Arr_1_Glob[8] = 8; }},
        {"Arr_1_Glob[9] is 0 instead of 7", [] { Arr_1_Glob[9] = 0; }},
        {"Arr_1_Glob[38] is 0 instead of 8", [] { Arr_1_Glob[38] = 0; }},
        {"Arr_2_Glob[8][7] is 10 instead of 11", [] { Arr_2_Glob[8][7] -= 1; }},
        {"Arr_2_Glob[8][8] is 0 instead of 8", [] { Arr_2_Glob[8][8] = 0; }},
        {"Arr_2_Glob[8][9] is 9 instead of 8", [] { Arr_2_Glob[8][9] = 9; }},
        {"Arr_2_Glob[28][8] is 8 instead of 7", [] { Arr_2_Glob[28][8] = 8; }},
        {"Ptr_Glob->Ptr_Comp does not point", [this] { Glob.Ptr_Comp = &Glob; }},
        {"Ptr_Glob->Discr is 1 instead of 0", [this] { Glob.Discr = Enum_1; }},
        {"Ptr_Glob->Enum_Comp is 1 instead of 2", [this] { Glob.Enum_Comp = Enum_1; }},
        {"Ptr_Glob->Int_Comp is 40 instead of 17", [this] { Glob.Int_Comp = 40; }},
        {"Ptr_Glob->Str_Comp is", [this] { Glob.Str_Comp[0] = 'k'; }},
        {"Next_Ptr_Glob->Ptr_Comp does not point", [this] { Next.Ptr_Comp = &Glob; }},
        {"Next_Ptr_Glob->Discr is 2 instead of 0", [this] { Next.Discr = Enum_2; }},
        {"Next_Ptr_Glob->Enum_Comp is 2 instead of 1", [this] { Next.Enum_Comp = Enum_2; }},
        {"Next_Ptr_Glob->Int_Comp is 17 instead of 18", [this] { Next.Int_Comp = 17; }},
        {"Next_Ptr_Glob->Str_Comp is", [this] { Next.Str_Comp[29] = 'H'; }},
        {"Int_1_Loc is 4 instead of 5", [this] { Locals.Int_1_Loc = 4; }},
        {"Int_2_Loc is 3 instead of 13", [this] { Locals.Int_2_Loc = 3; }},
        {"Int_3_Loc is 8 instead of 7", [this] { Locals.Int_3_Loc = 8; }},
        {"Enum_Loc is 0 instead of 1", [this] { Locals.Enum_Loc = Enum_0; }},
        {"Str_1_Loc is", [this] { std::memcpy(Locals.Str_1_Loc, Second_String, sizeof(Fixed_String)); }},
        {"Str_2_Loc is", [this] { std::memcpy(Locals.Str_2_Loc, Third_String, sizeof(Fixed_String)); }},
    };
    for (const fault& f : faults) {
        // Builds the final state afresh for each row, so that exactly one value is wrong at a
        // time.
        SetUp();
        Set_Start_State(Locals);
        Run_Passes(1, Locals);
        // Shows that the state was accepted before the change, so the rejection below can only
        // come from the change.
        ASSERT_TRUE(Final_State_Is_Expected(Locals, 1));
        f.apply();
        EXPECT_FALSE(Final_State_Is_Expected(Locals, 1)) << f.named;
        // A rejection alone could be due to the wrong comparison; the text has to name the value
        // that was changed.
        EXPECT_NE(Final_State_Differences(Locals, 1).find(f.named), std::string::npos)
            << Final_State_Differences(Locals, 1);
    }
}

}  // namespace
