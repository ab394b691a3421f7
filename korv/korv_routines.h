#pragma once

#include "korv_keep_alive.h"
#include "korv_state.h"

// The eight procedures and three functions of a pass.

namespace korv {

KORV_ROUTINE void Reset_Glob_Flags();
KORV_ROUTINE void Update_Glob_Flags();

KORV_ROUTINE void Sum_Plus_Two(Integer Int_A, Integer Int_B, Integer& Int_Out);
KORV_ROUTINE Boolean Is_Enum_2(Enum_Type Enum_In);
KORV_ROUTINE void Map_Enum(Enum_Type Enum_In, Enum_Type& Enum_Out);

KORV_ROUTINE void Update_Arrays(Arr_1_Dim& Arr_1_Ref, Arr_2_Dim& Arr_2_Ref, Integer Int_A, Integer Int_B);

// Does nothing when Ptr_Glob is null. Ptr_Ref must not be Ptr_Glob itself.
KORV_ROUTINE void Follow_Ptr_Glob(Comp_Record*& Ptr_Ref);
// Always called with Cur_Rec = Ptr_Glob.
KORV_ROUTINE void Process_Record(Comp_Record* Cur_Rec);

// Leaves the integer unchanged when Ch_1_Glob is not 'A'.
KORV_ROUTINE void Adjust_Int(Integer& Int_Ref);

KORV_ROUTINE Enum_Type Compare_Letters(Letter Letter_A, Letter Letter_B);
// When Str_A[2] equals Str_B[3] the letter itself, not 'A', decides the
// tests that follow; no other characters are looked at before the string
// comparison.
KORV_ROUTINE Boolean Compare_Strings(const Fixed_String& Str_A, const Fixed_String& Str_B);

}  // namespace korv
