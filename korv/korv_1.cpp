// The integer benchmark, version 2.1: runs 100000 passes of a fixed mix of
// assignments, integer arithmetic, comparisons, record and pointer handling,
// string copies and procedure calls, prints the final value of every
// benchmark variable beside the value it must have, and rates the run in
// microseconds per pass and passes per second.

#include "bench_clock.h"
#include "korv_expected.h"
#include "korv_passes.h"
#include "korv_state.h"
#include "report_output.h"

#include <cstdint>

namespace {

using namespace korv;

// Fixed when the program is built; chooses the fourth line of the report.
constexpr Boolean Register_Flag = 0;

// Both clock readings are narrowed to 32 bits and may wrap during the run, so neither means
// anything alone; Print_Ratings uses only their difference, taken modulo 2^32.
std::int32_t Begin_Ticks;
std::int32_t End_Ticks;
std::int32_t Elapsed_Ticks;
float Usec_Per_Run;
float Runs_Per_Second;

// Has static storage and so starts zeroed. Set_Start_State fills Str_1_Loc, which every pass
// compares; Run_Passes writes the other members, and Print_Final_Values reads them all.
Pass_Locals Locals;

// The report prints addresses in full, whatever their width.
unsigned long long Address_Number(const Comp_Record* Record)
{
    // The outer cast gives exactly the type that %llu takes, since std::uintptr_t may be a
    // narrower type on a 32-bit target.
    return static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(Record));
}

// Prints each actual value above the expected one but compares nothing itself, so a mismatch shows
// only to whoever reads the report. Both records are dereferenced: Allocate_Records must have
// succeeded, and at least one pass must have filled Next_Ptr_Glob's record.
void Print_Final_Values()
{
    report_print("Execution ends\n");
    report_print("\n");
    report_print("Final values of the variables used in the benchmark:\n");
    report_print("\n");
    report_print("Int_Glob:            %d\n", Int_Glob);
    report_print("        should be:   %d\n", Expected_Int_Glob);
    report_print("Bool_Glob:           %d\n", Bool_Glob);
    report_print("        should be:   %d\n", Expected_Bool_Glob);
    report_print("Ch_1_Glob:           %c\n", Ch_1_Glob);
    report_print("        should be:   %c\n", Expected_Ch_1_Glob);
    report_print("Ch_2_Glob:           %c\n", Ch_2_Glob);
    report_print("        should be:   %c\n", Expected_Ch_2_Glob);
    report_print("Arr_1_Glob[8]:       %d\n", Arr_1_Glob[8]);
    report_print("        should be:   %d\n", Expected_Arr_1_Glob_8);
    // Serves as the pass counter: it starts at 10 and each pass adds 1, so 100000 passes leave
    // 100010.
    report_print("Arr_2_Glob[8][7]:    %d\n", Arr_2_Glob[8][7]);
    report_print("        should be:   Number_Of_Runs + 10\n");
    report_print("Ptr_Glob->\n");
    report_print("  Ptr_Comp:          %llu\n", Address_Number(Ptr_Glob->Ptr_Comp));
    report_print("        should be:   (implementation-dependent)\n");
    report_print("  Discr:             %d\n", Ptr_Glob->Discr);
    report_print("        should be:   %d\n", Expected_Ptr_Glob_Discr);
    report_print("  Enum_Comp:         %d\n", Ptr_Glob->Enum_Comp);
    report_print("        should be:   %d\n", Expected_Ptr_Glob_Enum_Comp);
    report_print("  Int_Comp:          %d\n", Ptr_Glob->Int_Comp);
    report_print("        should be:   %d\n", Expected_Ptr_Glob_Int_Comp);
    report_print("  Str_Comp:          %s\n", Ptr_Glob->Str_Comp);
    report_print("        should be:   %s\n", Expected_Str_Comp);
    report_print("Next_Ptr_Glob->\n");
    // Process_Record leaves this record linked to itself, so the number must equal the one printed
    // for Ptr_Glob->Ptr_Comp.
    report_print("  Ptr_Comp:          %llu\n", Address_Number(Next_Ptr_Glob->Ptr_Comp));
    report_print("        should be:   (implementation-dependent), same as above\n");
    report_print("  Discr:             %d\n", Next_Ptr_Glob->Discr);
    report_print("        should be:   %d\n", Expected_Next_Ptr_Glob_Discr);
    report_print("  Enum_Comp:         %d\n", Next_Ptr_Glob->Enum_Comp);
    report_print("        should be:   %d\n", Expected_Next_Ptr_Glob_Enum_Comp);
    report_print("  Int_Comp:          %d\n", Next_Ptr_Glob->Int_Comp);
    report_print("        should be:   %d\n", Expected_Next_Ptr_Glob_Int_Comp);
    report_print("  Str_Comp:          %s\n", Next_Ptr_Glob->Str_Comp);
    report_print("        should be:   %s\n", Expected_Str_Comp);
    report_print("Int_1_Loc:           %d\n", Locals.Int_1_Loc);
    report_print("        should be:   %d\n", Expected_Int_1_Loc);
    report_print("Int_2_Loc:           %d\n", Locals.Int_2_Loc);
    report_print("        should be:   %d\n", Expected_Int_2_Loc);
    report_print("Int_3_Loc:           %d\n", Locals.Int_3_Loc);
    report_print("        should be:   %d\n", Expected_Int_3_Loc);
    report_print("Enum_Loc:            %d\n", Locals.Enum_Loc);
    report_print("        should be:   %d\n", Expected_Enum_Loc);
    report_print("Str_1_Loc:           %s\n", Locals.Str_1_Loc);
    report_print("        should be:   %s\n", Expected_Str_1_Loc);
    report_print("Str_2_Loc:           %s\n", Locals.Str_2_Loc);
    report_print("        should be:   %s\n", Expected_Str_2_Loc);
    report_print("\n");
}

// Needs both clock readings taken. A start at 2147483600 and an end 300 ticks later, which wraps
// to -2147483396, still give an Elapsed_Ticks of 300.
void Print_Ratings()
{
    // Unsigned subtraction wraps where signed 32-bit arithmetic would.
    Elapsed_Ticks = static_cast<std::int32_t>(static_cast<std::uint32_t>(End_Ticks) -
                                              static_cast<std::uint32_t>(Begin_Ticks));
    // The formulas below count a tick as a hundredth of a second, so a run must last at least 2
    // seconds to be rated. The test also keeps a zero or negative difference out of the division
    // by Elapsed_Ticks.
    if (Elapsed_Ticks < 200) {
        report_print("Measured time too small to obtain meaningful results\n");
        report_print("Please increase number of runs\n");
    } else {
        // The double constants keep both products out of 32-bit integer arithmetic. With 250
        // ticks, 250000000 / 10000000 gives 25.0 microseconds per pass.
        Usec_Per_Run = static_cast<float>((Elapsed_Ticks * 1000000.0) / (Number_Of_Runs * 100.0));
        // The same 250 ticks give 10000000 / 250 = 40000.0 passes per second.
        Runs_Per_Second = static_cast<float>((Number_Of_Runs * 100.0) / Elapsed_Ticks);
        report_print("Microseconds for one run through Korvelane: ");
        report_print("%6.1f \n", static_cast<double>(Usec_Per_Run));
        report_print("Korvelanes per Second:                      ");
        report_print("%6.1f \n", static_cast<double>(Runs_Per_Second));
    }
    report_print("\n");
}

}  // namespace

// The order matters: Set_Start_State writes through the pointers that Allocate_Records sets, and
// the passes read what it wrote. A failed allocation ends the program with status 1 before any of
// the report is printed.
int main()
{
    if (!Allocate_Records()) {
        report_error_line("korv_1: the benchmark records could not be allocated\n");
        return 1;
    }
    Set_Start_State(Locals);

    report_print("\n");
    report_print("Korvelane Benchmark, Version 2.1 (Language: C)\n");
    report_print("\n");
    if (Register_Flag)
        report_print("Program compiled with 'register' attribute\n");
    else
        report_print("Program compiled without 'register' attribute\n");
    report_print("\n");
    report_print("Execution starts, %d runs through Korvelane\n", Number_Of_Runs);

    // Only Run_Passes may stand between the two readings; start-up work or printing placed there
    // would be rated as part of the passes.
    Begin_Ticks = static_cast<std::int32_t>(bench_clock_ticks());
    Run_Passes(Number_Of_Runs, Locals);
    End_Ticks = static_cast<std::int32_t>(bench_clock_ticks());

    Print_Final_Values();
    Print_Ratings();
    return report_finish();
}
