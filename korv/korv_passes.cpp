/*
 * Owns the benchmark's global variables and runs its pass loop. Allocate_Records comes first, then
 * Set_Start_State, which links the two records, then Run_Passes. Within a pass, results flow
 * through loop locals, the globals and the records, so the order of the calls decides the final
 * state.
 */
#include "korv_passes.h"

#include "keep_alive.h"
#include "korv_routines.h"

#include <cstring>
#include <new>

namespace korv {

Comp_Record* Ptr_Glob;
Comp_Record* Next_Ptr_Glob;
Integer Int_Glob;
Boolean Bool_Glob;
Letter Ch_1_Glob;
Letter Ch_2_Glob;
Arr_1_Dim Arr_1_Glob;
Arr_2_Dim Arr_2_Glob;

bool Allocate_Records()
{
    // Not value-initialised: the first pass overwrites all of Next_Ptr_Glob's
    // record before anything reads it.
    Next_Ptr_Glob = new (std::nothrow) Comp_Record;
    if (Next_Ptr_Glob == nullptr)
        return false;
    Ptr_Glob = new (std::nothrow) Comp_Record;
    return Ptr_Glob != nullptr;
}

void Set_Start_State(Pass_Locals& Locals)
{
    // Process_Record reaches the second record only through this link, so it must be set before
    // the first pass.
    Ptr_Glob->Ptr_Comp = Next_Ptr_Glob;
    Ptr_Glob->Discr = Enum_0;
    Ptr_Glob->Enum_Comp = Enum_2;
    Ptr_Glob->Int_Comp = 40;
    std::memcpy(Ptr_Glob->Str_Comp, Some_String, sizeof(Fixed_String));
    std::memcpy(Locals.Str_1_Loc, First_String, sizeof(Fixed_String));
    Arr_2_Glob[8][7] = 10;
}

void Run_Passes(Integer Passes, Pass_Locals& Locals)
{
    Integer Int_1_Loc = 0;
    Integer Int_2_Loc = 0;
    Integer Int_3_Loc = 0;
    Enum_Type Enum_Loc = Enum_0;
    Fixed_String& Str_1_Loc = Locals.Str_1_Loc;
    Fixed_String& Str_2_Loc = Locals.Str_2_Loc;

    for (Integer Pass_Index = 1; Pass_Index <= Passes; ++Pass_Index) {
        Reset_Glob_Flags();
        Update_Glob_Flags();
        Int_1_Loc = 2;
        Int_2_Loc = 3;
        std::memcpy(Str_2_Loc, Second_String, sizeof(Fixed_String));
        Enum_Loc = Enum_1;
        Bool_Glob = Compare_Strings(Str_1_Loc, Str_2_Loc) ? 0 : 1;
        // Runs once: 2 < 3 holds, Int_3_Loc becomes 3 + (2 + 2) = 7, and Int_1_Loc becomes 3.
        while (Int_1_Loc < Int_2_Loc) {
            Int_3_Loc = 5 * Int_1_Loc - Int_2_Loc;
            Sum_Plus_Two(Int_1_Loc, Int_2_Loc, Int_3_Loc);
            Int_1_Loc = Int_1_Loc + 1;
        }
        Update_Arrays(Arr_1_Glob, Arr_2_Glob, Int_1_Loc, Int_3_Loc);
        Process_Record(Ptr_Glob);
        // Ch_2_Glob is 'B', so neither letter equals 'C' and the branch is not taken; it would
        // overwrite Int_Glob and Int_2_Loc.
        for (Letter Letter_Index = 'A'; Letter_Index <= Ch_2_Glob; ++Letter_Index) {
            if (Compare_Letters(Letter_Index, 'C') == Enum_Loc) {
                Map_Enum(Enum_0, Enum_Loc);
                std::memcpy(Str_2_Loc, Third_String, sizeof(Fixed_String));
                Int_2_Loc = Pass_Index;
                Int_Glob = Pass_Index;
            }
        }
        // From 3, 3 and 7 come 9, then 9 / 7 = 1 by integer division, then 7 * (9 - 7) - 1 = 13.
        Int_2_Loc = Int_2_Loc * Int_1_Loc;
        Int_1_Loc = Int_2_Loc / Int_3_Loc;
        Int_2_Loc = 7 * (Int_2_Loc - Int_3_Loc) - Int_1_Loc;
        // Every pass but the last overwrites this value unread.
        BENCH_OPAQUE(Int_2_Loc);
        Adjust_Int(Int_1_Loc);
    }

    Locals.Int_1_Loc = Int_1_Loc;
    Locals.Int_2_Loc = Int_2_Loc;
    Locals.Int_3_Loc = Int_3_Loc;
    Locals.Enum_Loc = Enum_Loc;
}

}  // namespace korv
