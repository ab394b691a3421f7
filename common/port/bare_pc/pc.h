#pragma once

// The parts of a PC that the bare-PC port drives: its I/O ports, the first
// serial port, the VGA text screen, the timer and the end of a program.

#include <cstddef>
#include <cstdint>

namespace pc {

inline void out_byte(std::uint16_t port, std::uint8_t value)
{
    __asm__ volatile("outb %0, %1" : : "a"(value), "Nd"(port));
}

inline std::uint8_t in_byte(std::uint16_t port)
{
    std::uint8_t value;
    __asm__ volatile("inb %1, %0" : "=a"(value) : "Nd"(port));
    return value;
}

// The first serial port at 9600 baud, 8 data bits, no parity, one stop
// bit. Returns false where no UART answers at COM1's address.
bool open_serial();
// Sends the bytes as they are (a line ends in a line feed alone). Returns
// false when there is no port, or its transmitter stays busy.
bool write_serial(const char* bytes, std::size_t count);

// The VGA text screen, 80 by 25, written on from the line after the
// cursor, so that what a loader or a program before showed stays above;
// text scrolls up at the bottom.
void open_screen();
void write_screen(const char* bytes, std::size_t count);

// The timer's channel 0 at 100 Hz, counted by its interrupt.
void start_ticks();
std::uint32_t ticks();

// The end of a program: a line on the screen and the serial port; then
// the next program where the loader gave more as modules (chain.cpp), or
// else the status through QEMU's debug-exit port and the processor halted.
[[noreturn]] void end(int status);
// Boots the first module in the running program's place, or returns
// where there is none.
void boot_next_module();

}  // namespace pc
