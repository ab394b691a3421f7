// Start-up and exit of the programs on 32-bit x86 Linux without a C library.
// The kernel enters _start with the stack holding argc, argv and the
// environment, none of which the programs read.

#include "freestanding.h"
#include "system_calls.h"

// Called by _start before main. The process starts with the x87 unit as
// the kernel leaves it: rounding to nearest, every exception masked (as
// the hosted start-up sets them); the shared pre-initialiser sets the
// precision.
extern "C" void synthbench_start_up()
{
    freestanding::run_static_initialisers();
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
