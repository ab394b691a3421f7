#pragma once

#include "korv_state.h"

// The measured work of the integer benchmark, apart from any driver, so that
// every program that times it runs the same object code.

namespace korv {

constexpr Integer Number_Of_Runs = 100000;

// The locals of the pass loop that the report prints. The strings live here
// for the whole run: Str_1_Loc is set at start-up, before the clock starts.
struct Pass_Locals {
    Integer Int_1_Loc;
    Integer Int_2_Loc;
    Integer Int_3_Loc;
    Enum_Type Enum_Loc;
    Fixed_String Str_1_Loc;
    Fixed_String Str_2_Loc;
};

// Allocates the two records, Next_Ptr_Glob's first. False when either
// allocation fails; the passes must not run then.
bool Allocate_Records();

// The rest of start-up, on the records in Next_Ptr_Glob and Ptr_Glob: the
// record at Ptr_Glob, Str_1_Loc and Arr_2_Glob[8][7].
void Set_Start_State(Pass_Locals& Locals);

// Runs passes 1 to Passes. The integers and Enum_Loc are the loop's own
// locals, written to Locals once, after the last pass. Arr_2_Glob[8][7] grows
// by one per pass: the passes since Set_Start_State must stay below 2^31 - 10.
void Run_Passes(Integer Passes, Pass_Locals& Locals);

}  // namespace korv
