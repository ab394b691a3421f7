// The hundredths of a second: the timer's channel 0 interrupts 100 times a
// second and its handler counts. Polling the channel's counter would miss
// every period that ends while a benchmark computes, which is all of them.

#include "pc.h"

namespace {

// 1193182 Hz / 11932: 99.998 interrupts a second.
constexpr std::uint16_t timer_divisor = 11932;
// The interrupt controllers' vectors, moved above the processor's own 32.
constexpr std::uint8_t first_irq_vector = 0x20;

struct [[gnu::packed]] gate {
    std::uint16_t offset_low;
    std::uint16_t selector;
    std::uint8_t zero;
    std::uint8_t type;
    std::uint16_t offset_high;
};

struct [[gnu::packed]] table_pointer {
    std::uint16_t limit;
    std::uint32_t base;
};

gate interrupt_table[256];

void set_gate(int vector, void (*handler)())
{
    const auto address = reinterpret_cast<std::uint32_t>(handler);
    interrupt_table[vector] = gate{static_cast<std::uint16_t>(address & 0xFFFF), 0x08, 0, 0x8E,
                                   static_cast<std::uint16_t>(address >> 16)};
}

}  // namespace

extern "C" {
// The count, which only the handler writes.
volatile std::uint32_t synthbench_ticks = 0;
void synthbench_tick();
void synthbench_unexpected_irq();
void synthbench_exception();

// A processor exception in a program is a fault of the build: it ends the
// program with the failure status, saying so.
[[noreturn]] void synthbench_report_exception()
{
    static const char line[] = "\nerror: processor exception\n";
    pc::write_serial(line, sizeof line - 1);
    pc::write_screen(line, sizeof line - 1);
    pc::end(1);
}
}

// The handlers save only what they use; none touches the x87 unit.
__asm__(".text\n"
        ".globl synthbench_tick\n"
        "synthbench_tick:\n"
        "    pushl %eax\n"
        "    incl synthbench_ticks\n"
        "    movb $0x20, %al\n"
        "    outb %al, $0x20\n"
        "    popl %eax\n"
        "    iret\n"
        // The other lines are masked; a spurious interrupt needs no
        // acknowledgement.
        ".globl synthbench_unexpected_irq\n"
        "synthbench_unexpected_irq:\n"
        "    iret\n"
        ".globl synthbench_exception\n"
        "synthbench_exception:\n"
        "    cld\n"
        "    andl $-16, %esp\n"
        "    call synthbench_report_exception\n");

void pc::start_ticks()
{
    for (int vector = 0; vector < 256; ++vector)
        set_gate(vector, synthbench_exception);
    for (int line = 0; line < 16; ++line)
        set_gate(first_irq_vector + line, synthbench_unexpected_irq);
    set_gate(first_irq_vector, synthbench_tick);
    const table_pointer pointer{sizeof interrupt_table - 1, reinterpret_cast<std::uint32_t>(interrupt_table)};
    __asm__ volatile("lidt %0" : : "m"(pointer));

    // Both interrupt controllers re-initialised, cascaded, with every line
    // but the timer's masked.
    out_byte(0x20, 0x11);
    out_byte(0xA0, 0x11);
    out_byte(0x21, first_irq_vector);
    out_byte(0xA1, first_irq_vector + 8);
    out_byte(0x21, 0x04);
    out_byte(0xA1, 0x02);
    out_byte(0x21, 0x01);
    out_byte(0xA1, 0x01);
    out_byte(0x21, 0xFE);
    out_byte(0xA1, 0xFF);

    // Channel 0, low then high byte, rate generator.
    out_byte(0x43, 0x34);
    out_byte(0x40, timer_divisor & 0xFF);
    out_byte(0x40, timer_divisor >> 8);
    __asm__ volatile("sti");
}

std::uint32_t pc::ticks()
{
    return synthbench_ticks;
}
