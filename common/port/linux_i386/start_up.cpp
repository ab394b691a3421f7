// Start-up and exit of the programs on 32-bit x86 Linux without a C library.
// The kernel enters _start with the stack holding argc, argv and the
// environment, none of which the programs read.

#include "system_calls.h"

// Bounds of the tables of static initialisers, from the linker's default script.
extern "C" {
extern void (*const __preinit_array_start[])() __attribute__((visibility("hidden")));
extern void (*const __preinit_array_end[])() __attribute__((visibility("hidden")));
extern void (*const __init_array_start[])() __attribute__((visibility("hidden")));
extern void (*const __init_array_end[])() __attribute__((visibility("hidden")));
}

// Called by _start before main. The process starts with the x87 unit as
// the kernel leaves it: rounding to nearest, every exception masked (as
// the hosted start-up sets them). The pre-initialisers come first:
// x87_precision.cpp's sets the precision there, so that every static
// initialiser (the clock's start reading among them) already runs with it.
extern "C" void synthbench_start_up()
{
    for (auto initialiser = __preinit_array_start; initialiser != __preinit_array_end; ++initialiser)
        (*initialiser)();
    for (auto initialiser = __init_array_start; initialiser != __init_array_end; ++initialiser)
        (*initialiser)();
}

// The programs hold no buffered output at exit: report_finish has written
// everything. Nothing is registered to run at exit.
extern "C" [[noreturn]] void exit(int status) noexcept
{
    linux_i386::exit_group(status);
}

// The stack is aligned to 16 bytes for the calls, as the compiler's code
// expects; main's result is the exit status.
__asm__(".text\n"
        ".globl _start\n"
        ".type _start, @function\n"
        "_start:\n"
        "    xorl %ebp, %ebp\n"
        "    andl $-16, %esp\n"
        "    call synthbench_start_up\n"
        "    call main\n"
        "    subl $12, %esp\n"
        "    pushl %eax\n"
        "    call exit\n"
        "    hlt\n"
        ".size _start, . - _start\n");
