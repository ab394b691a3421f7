#pragma once

#include <cstdint>

// The types and global state of the integer benchmark. The widths are part
// of the workload: they fix the size of every load, store and copy of a pass.

namespace korv {

enum Enum_Type : std::uint8_t { Enum_0, Enum_1, Enum_2, Enum_3, Enum_4 };

using Letter = std::uint8_t;
using Boolean = std::int32_t;
using Integer = std::int32_t;

// Thirty characters and the terminating NUL; every copy moves all 31 bytes.
using Fixed_String = char[31];

using Arr_1_Dim = Integer[50];
using Arr_2_Dim = Integer[50][50];

// Only the Discr == Enum_0 variant is ever used, so the variant part is
// stored as plain fields; a record assignment copies all five as one block.
struct Comp_Record {
    Comp_Record* Ptr_Comp;
    Enum_Type Discr;
    Enum_Type Enum_Comp;
    Integer Int_Comp;
    Fixed_String Str_Comp;
};

constexpr char Some_String[] = "KORVELANE PROGRAM, SOME STRING";
constexpr char First_String[] = "KORVELANE PROGRAM, 1'ST STRING";
constexpr char Second_String[] = "KORVELANE PROGRAM, 2'ND STRING";
constexpr char Third_String[] = "KORVELANE PROGRAM, 3'RD STRING";
static_assert(sizeof Some_String == sizeof(Fixed_String) && sizeof First_String == sizeof(Fixed_String) &&
              sizeof Second_String == sizeof(Fixed_String) && sizeof Third_String == sizeof(Fixed_String));

extern Comp_Record* Ptr_Glob;
extern Comp_Record* Next_Ptr_Glob;
extern Integer Int_Glob;
extern Boolean Bool_Glob;
extern Letter Ch_1_Glob;
extern Letter Ch_2_Glob;
extern Arr_1_Dim Arr_1_Glob;
extern Arr_2_Dim Arr_2_Glob;

}  // namespace korv
