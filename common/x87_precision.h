#pragma once

// 1 where double arithmetic may run on the x87 unit, whose precision control,
// not the type, decides how results round: 32-bit x86 without SSE2 maths,
// and x86-64 built with -mfpmath=387 (or the mixed sse,387, which evaluates
// with an unspecified method, -1). __FLT_EVAL_METHOD__ == 2 alone is not
// enough: SSE float maths with x87 doubles on 32-bit x86 also gives -1.
#if (defined(__i386__) || defined(__x86_64__)) && (!defined(__SSE2_MATH__) || __FLT_EVAL_METHOD__ == -1)
#define SYNTHBENCH_X87_ARITHMETIC 1
#else
#define SYNTHBENCH_X87_ARITHMETIC 0
#endif

// The x87 control word the programs run with, on every port: every
// exception masked (bits 0 to 5), bit 6 as the processor sets it, 53-bit
// precision (precision control 10 in bits 8 and 9) and rounding to nearest
// (bits 10 and 11 zero). The unit starts with 0x037F, which differs only in
// 64-bit precision; the reports need every result rounded to double.
constexpr unsigned short x87_control_word = 0x027F;
