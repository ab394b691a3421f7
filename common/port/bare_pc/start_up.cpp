// Start-up and end of a program on a bare PC, loaded as a multiboot kernel
// (QEMU's -kernel, GRUB, SYSLINUX's mboot.c32) at 1 MiB. The loader enters
// _start in 32-bit protected mode with interrupts off, and leaves the
// segment table and the stack undefined; _start sets both up, clears the
// BSS (which the loader clears too, but not every one does), keeps the
// loader's multiboot information (chain.cpp reads it) and calls main.

#include "freestanding.h"
#include "pc.h"
#include "report_format_core.h"

namespace {

// The screen and the serial port before anything is printed, and the timer
// before the static initialisers: the clock's start reading is one. The
// x87 unit is set by the shared pre-initialiser, as on the other ports;
// fninit there leaves rounding to nearest, every exception masked.
void set_up_hardware()
{
    pc::open_screen();
    pc::open_serial();
    pc::start_ticks();
}

}  // namespace

extern "C" void synthbench_start_up()
{
    set_up_hardware();
    freestanding::run_static_initialisers();
}

// main's result, or the status that a program passes to exit, ends the
// program: nothing is registered to run at exit, and report_finish has
// written everything.
extern "C" [[noreturn]] void exit(int status) noexcept
{
    pc::end(status);
}

void pc::end(int status)
{
    // The status as the debug-exit port carries it: 0 to 127.
    const int shown = status < 0 || status > 127 ? 127 : status;
    char line[80];
    const std::size_t length =
        report_format_to(line, sizeof line, "\n-- the program has ended, status %d; the machine is halted\n", shown);
    write_screen(line, length);
    write_serial(line, length);
    boot_next_module();
    // QEMU's isa-debug-exit device, at the port its command line names,
    // ends QEMU with (status << 1) | 1; on a PC nothing listens there.
    out_byte(0xF4, static_cast<std::uint8_t>(shown));
    for (;;)
        __asm__ volatile("cli\n\thlt");
}

// The multiboot header: magic, flags (none: the ELF headers say where
// everything goes), checksum.
__asm__(".section .multiboot, \"a\"\n"
        ".balign 4\n"
        ".long 0x1BADB002, 0, -0x1BADB002\n"
        // A flat segment table: code and data over all 4 GiB.
        ".section .rodata\n"
        ".balign 8\n"
        "synthbench_segments:\n"
        ".quad 0\n"
        ".quad 0x00CF9A000000FFFF\n"
        ".quad 0x00CF92000000FFFF\n"
        "synthbench_segments_pointer:\n"
        ".word 23\n"
        ".long synthbench_segments\n"
        ".text\n"
        ".globl _start\n"
        ".type _start, @function\n"
        "_start:\n"
        "    cli\n"
        "    lgdt synthbench_segments_pointer\n"
        "    ljmp $0x08, $1f\n"
        "1:  movw $0x10, %ax\n"
        "    movw %ax, %ds\n"
        "    movw %ax, %es\n"
        "    movw %ax, %fs\n"
        "    movw %ax, %gs\n"
        "    movw %ax, %ss\n"
        "    cld\n"
        "    movl $__bss_start, %edi\n"
        "    movl $__bss_end, %ecx\n"
        "    subl %edi, %ecx\n"
        "    xorl %eax, %eax\n"
        "    rep stosb\n"
        "    movl %ebx, synthbench_multiboot_information\n"
        "    movl $synthbench_stack_top, %esp\n"
        "    xorl %ebp, %ebp\n"
        "    call synthbench_start_up\n"
        "    call main\n"
        "    subl $12, %esp\n"
        "    pushl %eax\n"
        "    call exit\n"
        ".size _start, . - _start\n"
        ".section .bss\n"
        ".balign 16\n"
        ".skip 16384\n"
        "synthbench_stack_top:\n"
        ".text\n");
