#include "korv_routines.h"

#include "keep_alive.h"

#include <cstring>

namespace korv {

void Reset_Glob_Flags()
{
    Ch_1_Glob = 'A';
    Bool_Glob = 0;
}

void Update_Glob_Flags()
{
    const Boolean Is_A = Ch_1_Glob == 'A' ? 1 : 0;
    Ch_2_Glob = 'B';
    Bool_Glob = Bool_Glob | Is_A;
}

void Sum_Plus_Two(Integer Int_A, Integer Int_B, Integer& Int_Out)
{
    Int_Out = Int_B + (Int_A + 2);
}

Boolean Is_Enum_2(Enum_Type Enum_In)
{
    return Enum_In == Enum_2 ? 1 : 0;
}

void Map_Enum(Enum_Type Enum_In, Enum_Type& Enum_Out)
{
    Enum_Out = Enum_In;
    if (!Is_Enum_2(Enum_In))
        Enum_Out = Enum_3;
    switch (Enum_In) {
    case Enum_0:
        Enum_Out = Enum_0;
        break;
    case Enum_1:
        Enum_Out = Int_Glob > 100 ? Enum_0 : Enum_3;
        break;
    case Enum_2:
        Enum_Out = Enum_1;
        break;
    case Enum_3:
        break;
    case Enum_4:
        Enum_Out = Enum_2;
        break;
    }
}

void Update_Arrays(Arr_1_Dim& Arr_1_Ref, Arr_2_Dim& Arr_2_Ref, Integer Int_A, Integer Int_B)
{
    const Integer Base_Index = Int_A + 5;
    Arr_1_Ref[Base_Index] = Int_B;
    Arr_1_Ref[Base_Index + 1] = Arr_1_Ref[Base_Index];
    Arr_1_Ref[Base_Index + 30] = Base_Index;
    for (Integer Col_Index = Base_Index; Col_Index <= Base_Index + 1; ++Col_Index)
        Arr_2_Ref[Base_Index][Col_Index] = Base_Index;
    Arr_2_Ref[Base_Index][Base_Index - 1] = Arr_2_Ref[Base_Index][Base_Index - 1] + 1;
    Arr_2_Ref[Base_Index + 20][Base_Index] = Arr_1_Ref[Base_Index];
    Int_Glob = 5;
}

// The Int_Comp update writes through Ptr_Glob, so it waits for the test too.
// The passes always have Ptr_Glob set and make the same test and call.
void Follow_Ptr_Glob(Comp_Record*& Ptr_Ref)
{
    if (Ptr_Glob != nullptr) {
        Ptr_Ref = Ptr_Glob->Ptr_Comp;
        Sum_Plus_Two(10, Int_Glob, Ptr_Glob->Int_Comp);
    }
}

void Process_Record(Comp_Record* Cur_Rec)
{
    Comp_Record* const Next_Rec = Cur_Rec->Ptr_Comp;
    *Next_Rec = *Ptr_Glob;
    Cur_Rec->Int_Comp = 5;
    Next_Rec->Int_Comp = Cur_Rec->Int_Comp;
    Next_Rec->Ptr_Comp = Cur_Rec->Ptr_Comp;
    Follow_Ptr_Glob(Next_Rec->Ptr_Comp);
    if (Next_Rec->Discr == Enum_0) {
        Next_Rec->Int_Comp = 6;
        Map_Enum(Cur_Rec->Enum_Comp, Next_Rec->Enum_Comp);
        Next_Rec->Ptr_Comp = Ptr_Glob->Ptr_Comp;
        Sum_Plus_Two(Next_Rec->Int_Comp, 10, Next_Rec->Int_Comp);
    } else {
        *Cur_Rec = *Cur_Rec->Ptr_Comp;
    }
}

void Adjust_Int(Integer& Int_Ref)
{
    Integer Work_Int = Int_Ref + 10;
    // Starting at Enum_0, the loop runs once whatever Ch_1_Glob holds.
    Enum_Type Exit_Enum = Enum_0;
    do {
        if (Ch_1_Glob == 'A') {
            Work_Int = Work_Int - 1;
            Int_Ref = Work_Int - Int_Glob;
            Exit_Enum = Enum_0;
        }
    } while (Exit_Enum != Enum_0);
}

Enum_Type Compare_Letters(Letter Letter_A, Letter Letter_B)
{
    if (Letter_A != Letter_B)
        return Enum_0;
    Ch_1_Glob = Letter_A;
    return Enum_1;
}

Boolean Compare_Strings(const Fixed_String& Str_A, const Fixed_String& Str_B)
{
    Integer Str_Index = 2;
    Letter Letter_Loc = 0;
    while (Str_Index <= 2) {
        if (Compare_Letters(static_cast<Letter>(Str_A[Str_Index]), static_cast<Letter>(Str_B[Str_Index + 1])) ==
            Enum_0) {
            Letter_Loc = 'A';
            Str_Index = Str_Index + 1;
        } else {
            // Equal letters would leave the index where it is for ever.
            Letter_Loc = static_cast<Letter>(Str_A[Str_Index]);
            break;
        }
    }
    // On the benchmark's strings Letter_Loc is always 'A', and only a
    // greater Str_A reads Str_Index; the tests are part of the work all the
    // same.
    BENCH_OPAQUE(Letter_Loc);
    if (Letter_Loc >= 'W' && Letter_Loc < 'Z')
        Str_Index = 7;
    BENCH_OPAQUE(Str_Index);
    if (Letter_Loc == 'R')
        return 1;
    if (std::strcmp(Str_A, Str_B) > 0) {
        Str_Index = Str_Index + 7;
        Int_Glob = Str_Index;
        return 1;
    }
    return 0;
}

}  // namespace korv
