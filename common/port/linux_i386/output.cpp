// Standard output and error with the write system call, unbuffered: a
// report appears line by line as the program runs (nothing is printed
// inside a timed interval).

#include "port.h"

#include "system_calls.h"

namespace {

constexpr int standard_output = 1;
constexpr int standard_error = 2;

}  // namespace

namespace port {

int write_output(const char* bytes, std::size_t count)
{
    return static_cast<int>(-linux_i386::write_all(standard_output, bytes, count));
}

int flush_output()
{
    return written;
}

// The C library's wording, so that both ports print the same line.
const char* error_text(int error)
{
    switch (error) {
    case 5: return "Input/output error";
    case 9: return "Bad file descriptor";
    case 11: return "Resource temporarily unavailable";
    case 27: return "File too large";
    case 28: return "No space left on device";
    case 32: return "Broken pipe";
    case 122: return "Disk quota exceeded";
    default: return nullptr;
    }
}

void write_error(const char* bytes, std::size_t count)
{
    linux_i386::write_all(standard_error, bytes, count);
}

void stop()
{
    linux_i386::exit_group(1);
}

}  // namespace port
