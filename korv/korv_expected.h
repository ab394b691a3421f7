/*
 * Holds the values that the benchmark variables must have after a run and compares the live
 * globals, both records and a Pass_Locals with them. Each pass sets its variables afresh, so the
 * constants hold after one pass as after 100000; the exception is Arr_2_Glob[8][7], whose expected
 * value is worked out from the number of passes. The comparison collects every mismatch as text,
 * and the yes-or-no check merely asks whether that text is empty.
 */
#pragma once

#include "korv_passes.h"
#include "korv_state.h"

#include <cstring>
#include <string>

// The known answers of the integer benchmark: the state after every pass,
// from the first on. The report prints these under the actual values, and
// a run whose state differs from them did not do the benchmark's work.

namespace korv {

// Update_Arrays stores 5 in every pass, after Compare_Strings, which may also write Int_Glob.
constexpr Integer Expected_Int_Glob = 5;
// Stands for Compare_Strings returning 0, as the pass stores the inverse of its result.
constexpr Boolean Expected_Bool_Glob = 1;
constexpr Letter Expected_Ch_1_Glob = 'A';
constexpr Letter Expected_Ch_2_Glob = 'B';
// Update_Arrays gets 3 and 7, so its base index is 3 + 5 = 8 and the 7 goes to elements 8 and 9.
constexpr Integer Expected_Arr_1_Glob_8 = 7;
constexpr Integer Expected_Arr_1_Glob_9 = 7;
// Element 8 + 30 = 38 receives the base index itself, not the 7.
constexpr Integer Expected_Arr_1_Glob_38 = 8;
// Arr_2_Glob[8][7] starts at 10 and grows by one per pass.
constexpr Integer Expected_Arr_2_Glob_8_7_Start = 10;
constexpr Integer Expected_Arr_2_Glob_8_8 = 8;
constexpr Integer Expected_Arr_2_Glob_8_9 = 8;
// Row 8 + 20 = 28 receives a copy of Arr_1_Glob[8].
constexpr Integer Expected_Arr_2_Glob_28_8 = 7;

constexpr Enum_Type Expected_Ptr_Glob_Discr = Enum_0;
constexpr Enum_Type Expected_Ptr_Glob_Enum_Comp = Enum_2;
// Process_Record first stores 5, then Follow_Ptr_Glob replaces it with Int_Glob + (10 + 2) = 17.
constexpr Integer Expected_Ptr_Glob_Int_Comp = 17;
constexpr Enum_Type Expected_Next_Ptr_Glob_Discr = Enum_0;
// The record is copied from Ptr_Glob's with Enum_2, which Map_Enum then turns into Enum_1.
constexpr Enum_Type Expected_Next_Ptr_Glob_Enum_Comp = Enum_1;
// Process_Record sets 6, then Sum_Plus_Two makes it 10 + (6 + 2) = 18.
constexpr Integer Expected_Next_Ptr_Glob_Int_Comp = 18;
constexpr const char* Expected_Str_Comp = Some_String;

// Adjust_Int receives 1 and leaves (1 + 10 - 1) - 5 = 5.
constexpr Integer Expected_Int_1_Loc = 5;
constexpr Integer Expected_Int_2_Loc = 13;
constexpr Integer Expected_Int_3_Loc = 7;
constexpr Enum_Type Expected_Enum_Loc = Enum_1;
constexpr const char* Expected_Str_1_Loc = First_String;
constexpr const char* Expected_Str_2_Loc = Second_String;

// What differs between the state that Passes passes (at least one) from
// start-up must leave and the global state and Locals: empty when they
// agree, both Ptr_Comp links pointing to Next_Ptr_Glob's record included.
inline std::string Final_State_Differences(const Pass_Locals& Locals, Integer Passes)
{
    std::string Differences;
    const auto Note = [&](const std::string& Difference) {
        Differences += (Differences.empty() ? "" : "; ") + Difference;
    };
    // Taking long long lets one lambda serve integers, flags, letters and enumerators; a wrong
    // letter is therefore reported by its character code.
    const auto Check = [&](const char* Name, long long Actual, long long Expected) {
        if (Actual != Expected)
            Note(std::string(Name) + " is " + std::to_string(Actual) + " instead of " + std::to_string(Expected));
    };
    const auto Check_String = [&](const char* Name, const char* Actual, const char* Expected) {
        if (std::strcmp(Actual, Expected) != 0)
            Note(std::string(Name) + " is \"" + Actual + "\" instead of \"" + Expected + "\"");
    };
    // Both pointers must be set: they are dereferenced without a test.
    const Comp_Record& Glob = *Ptr_Glob;
    const Comp_Record& Next = *Next_Ptr_Glob;
    Check("Int_Glob", Int_Glob, Expected_Int_Glob);
    Check("Bool_Glob", Bool_Glob, Expected_Bool_Glob);
    Check("Ch_1_Glob", Ch_1_Glob, Expected_Ch_1_Glob);
    Check("Ch_2_Glob", Ch_2_Glob, Expected_Ch_2_Glob);
    Check("Arr_1_Glob[8]", Arr_1_Glob[8], Expected_Arr_1_Glob_8);
    Check("Arr_1_Glob[9]", Arr_1_Glob[9], Expected_Arr_1_Glob_9);
    Check("Arr_1_Glob[38]", Arr_1_Glob[38], Expected_Arr_1_Glob_38);
    // The cast widens the sum, so adding 10 cannot overflow for a large Passes.
    Check("Arr_2_Glob[8][7]", Arr_2_Glob[8][7], Expected_Arr_2_Glob_8_7_Start + static_cast<long long>(Passes));
    Check("Arr_2_Glob[8][8]", Arr_2_Glob[8][8], Expected_Arr_2_Glob_8_8);
    Check("Arr_2_Glob[8][9]", Arr_2_Glob[8][9], Expected_Arr_2_Glob_8_9);
    Check("Arr_2_Glob[28][8]", Arr_2_Glob[28][8], Expected_Arr_2_Glob_28_8);
    if (Glob.Ptr_Comp != Next_Ptr_Glob)
        Note("Ptr_Glob->Ptr_Comp does not point to Next_Ptr_Glob's record");
    Check("Ptr_Glob->Discr", Glob.Discr, Expected_Ptr_Glob_Discr);
    Check("Ptr_Glob->Enum_Comp", Glob.Enum_Comp, Expected_Ptr_Glob_Enum_Comp);
    Check("Ptr_Glob->Int_Comp", Glob.Int_Comp, Expected_Ptr_Glob_Int_Comp);
    Check_String("Ptr_Glob->Str_Comp", Glob.Str_Comp, Expected_Str_Comp);
    if (Next.Ptr_Comp != Next_Ptr_Glob)
        Note("Next_Ptr_Glob->Ptr_Comp does not point to its own record");
    Check("Next_Ptr_Glob->Discr", Next.Discr, Expected_Next_Ptr_Glob_Discr);
    Check("Next_Ptr_Glob->Enum_Comp", Next.Enum_Comp, Expected_Next_Ptr_Glob_Enum_Comp);
    Check("Next_Ptr_Glob->Int_Comp", Next.Int_Comp, Expected_Next_Ptr_Glob_Int_Comp);
    Check_String("Next_Ptr_Glob->Str_Comp", Next.Str_Comp, Expected_Str_Comp);
    Check("Int_1_Loc", Locals.Int_1_Loc, Expected_Int_1_Loc);
    Check("Int_2_Loc", Locals.Int_2_Loc, Expected_Int_2_Loc);
    Check("Int_3_Loc", Locals.Int_3_Loc, Expected_Int_3_Loc);
    Check("Enum_Loc", Locals.Enum_Loc, Expected_Enum_Loc);
    Check_String("Str_1_Loc", Locals.Str_1_Loc, Expected_Str_1_Loc);
    Check_String("Str_2_Loc", Locals.Str_2_Loc, Expected_Str_2_Loc);
    return Differences;
}

// Builds the whole difference text just to test it, so it belongs outside any timed stretch.
inline bool Final_State_Is_Expected(const Pass_Locals& Locals, Integer Passes)
{
    return Final_State_Differences(Locals, Passes).empty();
}

}  // namespace korv
