#pragma once

// 1 where double arithmetic runs on the x87 unit (32-bit x86 without SSE2
// maths), whose precision control, not the type, decides how results round.
// __FLT_EVAL_METHOD__ is not enough: SSE float maths with x87 doubles gives -1.
#if defined(__i386__) && !defined(__SSE2_MATH__)
#define SYNTHBENCH_X87_ARITHMETIC 1
#else
#define SYNTHBENCH_X87_ARITHMETIC 0
#endif
