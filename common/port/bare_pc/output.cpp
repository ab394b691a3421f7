// Standard output and error are one stream, on the first serial port and
// the screen at once. The serial line carries the report as the programs
// print it (a line ends in a line feed); the screen shows it.

#include "port.h"

#include "pc.h"

namespace {

constexpr int input_output_error = 5;  // EIO, as the C library names it

}  // namespace

namespace port {

// The screen cannot fail; a report that the serial port cannot carry is
// the failure, so that a run without its copy ends with the failure status.
int write_output(const char* bytes, std::size_t count)
{
    pc::write_screen(bytes, count);
    return pc::write_serial(bytes, count) ? written : input_output_error;
}

int flush_output()
{
    return written;
}

const char* error_text(int error)
{
    return error == input_output_error ? "Input/output error" : nullptr;
}

void write_error(const char* bytes, std::size_t count)
{
    pc::write_screen(bytes, count);
    pc::write_serial(bytes, count);
}

void stop()
{
    pc::end(1);
}

}  // namespace port
