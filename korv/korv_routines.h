#pragma once

#include "keep_alive.h"
#include "korv_state.h"

// The eight procedures and three functions of a pass.

namespace korv {

BENCH_REAL_CALL void Reset_Glob_Flags();
BENCH_REAL_CALL void Update_Glob_Flags();

BENCH_REAL_CALL void Sum_Plus_Two(Integer Int_A, Integer Int_B, Integer& Int_Out);
BENCH_REAL_CALL Boolean Is_Enum_2(Enum_Type Enum_In);
BENCH_REAL_CALL void Map_Enum(Enum_Type Enum_In, Enum_Type& Enum_Out);

BENCH_REAL_CALL void Update_Arrays(Arr_1_Dim& Arr_1_Ref, Arr_2_Dim& Arr_2_Ref, Integer Int_A, Integer Int_B);

// Does nothing when Ptr_Glob is null. Ptr_Ref must not be Ptr_Glob itself.
BENCH_REAL_CALL void Follow_Ptr_Glob(Comp_Record*& Ptr_Ref);
// Always called with Cur_Rec = Ptr_Glob.
BENCH_REAL_CALL void Process_Record(Comp_Record* Cur_Rec);

// Leaves the integer unchanged when Ch_1_Glob is not 'A'.
BENCH_REAL_CALL void Adjust_Int(Integer& Int_Ref);

BENCH_REAL_CALL Enum_Type Compare_Letters(Letter Letter_A, Letter Letter_B);
// When Str_A[2] equals Str_B[3] the letter itself, not 'A', decides the
// tests that follow; no other characters are looked at before the string
// comparison.
BENCH_REAL_CALL Boolean Compare_Strings(const Fixed_String& Str_A, const Fixed_String& Str_B);

}  // namespace korv
