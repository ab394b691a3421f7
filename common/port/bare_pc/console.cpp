// The serial port and the screen, both polled: nothing is printed inside a
// timed interval, so the time spent waiting for them is never measured.

#include "pc.h"

namespace {

constexpr std::uint16_t com1 = 0x3F8;
// Registers, as offsets from the port's base.
constexpr std::uint16_t data = 0;
constexpr std::uint16_t interrupt_enable = 1;
constexpr std::uint16_t fifo_control = 2;
constexpr std::uint16_t line_control = 3;
constexpr std::uint16_t modem_control = 4;
constexpr std::uint16_t line_status = 5;
constexpr std::uint8_t transmitter_empty = 0x20;
constexpr std::uint8_t data_ready = 0x01;
constexpr std::uint16_t divisor_9600 = 12;  // of 115200
// A character at 9600 baud takes about a millisecond; this many polls take
// far longer on any processor, so a port that never gets ready is given up.
constexpr unsigned long busy_polls = 10000000;

bool serial_present = false;

bool wait_for(std::uint16_t port, std::uint8_t bits)
{
    for (unsigned long poll = 0; poll < busy_polls; ++poll) {
        if ((pc::in_byte(port) & bits) == bits)
            return true;
    }
    return false;
}

// Where nothing answers, every register reads 0xFF; a UART in loopback
// mode gives back the byte sent, which the 8250 and all its successors do.
bool answers_in_loopback()
{
    pc::out_byte(com1 + modem_control, 0x10);
    for (int stale = 0; stale < 16; ++stale)
        pc::in_byte(com1 + data);
    pc::out_byte(com1 + data, 0xAE);
    const bool answered = wait_for(com1 + line_status, data_ready) && pc::in_byte(com1 + data) == 0xAE;
    pc::out_byte(com1 + modem_control, 0x03);  // DTR and RTS, loopback off
    return answered;
}

// The text screen.
volatile std::uint16_t* const screen = reinterpret_cast<volatile std::uint16_t*>(0xB8000);
constexpr int columns = 80;
constexpr int rows = 25;
constexpr std::uint16_t grey_on_black = 0x0700;
int row = 0;
int column = 0;

void move_cursor()
{
    const auto position = static_cast<std::uint16_t>(row * columns + column);
    pc::out_byte(0x3D4, 0x0F);
    pc::out_byte(0x3D5, static_cast<std::uint8_t>(position & 0xFF));
    pc::out_byte(0x3D4, 0x0E);
    pc::out_byte(0x3D5, static_cast<std::uint8_t>(position >> 8));
}

void clear_row(int which)
{
    for (int x = 0; x < columns; ++x)
        screen[which * columns + x] = grey_on_black | ' ';
}

void new_line()
{
    column = 0;
    if (row + 1 < rows) {
        ++row;
        return;
    }
    for (int i = 0; i < (rows - 1) * columns; ++i)
        screen[i] = screen[i + columns];
    clear_row(rows - 1);
}

}  // namespace

bool pc::open_serial()
{
    out_byte(com1 + interrupt_enable, 0x00);
    out_byte(com1 + line_control, 0x80);  // the divisor latch
    out_byte(com1 + data, divisor_9600 & 0xFF);
    out_byte(com1 + interrupt_enable, divisor_9600 >> 8);
    out_byte(com1 + line_control, 0x03);  // 8N1
    out_byte(com1 + fifo_control, 0x07);  // a 16550's FIFOs on and cleared; ignored by older UARTs
    serial_present = answers_in_loopback();
    return serial_present;
}

bool pc::write_serial(const char* bytes, std::size_t count)
{
    if (!serial_present)
        return false;
    for (std::size_t i = 0; i < count; ++i) {
        if (!wait_for(com1 + line_status, transmitter_empty))
            return false;
        out_byte(com1 + data, static_cast<std::uint8_t>(bytes[i]));
    }
    return true;
}

void pc::open_screen()
{
    out_byte(0x3D4, 0x0E);
    int position = in_byte(0x3D5) << 8;
    out_byte(0x3D4, 0x0F);
    position |= in_byte(0x3D5);
    row = position / columns < rows ? position / columns : rows - 1;
    column = 0;
    if (position % columns != 0)
        new_line();
    move_cursor();
}

void pc::write_screen(const char* bytes, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte == '\n') {
            new_line();
            continue;
        }
        if (column == columns)
            new_line();
        screen[row * columns + column] = static_cast<std::uint16_t>(grey_on_black | byte);
        ++column;
    }
    move_cursor();
}
