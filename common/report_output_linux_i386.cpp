// Report output on 32-bit x86 Linux without a C library: the same contract
// as the hosted report_output.cpp, made with the write system call.

#include "report_output.h"

#include "linux_i386_syscalls.h"
#include "report_format.h"

#include <cstdarg>

namespace {

constexpr int standard_output = 1;
constexpr int standard_error = 2;

long first_write_error = 0;  // minus the error number; 0 while every write succeeded

// Not an error number: a print whose text did not fit the line buffer.
constexpr long line_too_long = -100000;

// The C library's wording, so that both builds print the same line.
const char* error_text(long error)
{
    if (error == line_too_long)
        return "a line longer than the 1023 bytes of the line buffer";
    switch (-error) {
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

void write_error_line(const char* text)
{
    std::size_t length = 0;
    while (text[length] != '\0')
        ++length;
    linux_i386::write_all(standard_error, text, length);
}

}  // namespace

// Each call's text is written at once, so a report appears line by line as
// the program runs (nothing is printed inside a timed interval). Text that
// does not fit the buffer (no report line comes near it) is written as far
// as it fits and counts as a failed write, so it cannot pass unnoticed.
void (report_print)(const char* format, ...)
{
    static char text[1024];
    std::va_list args;
    va_start(args, format);
    const std::size_t length = report_vformat_to(text, sizeof text, format, args);
    va_end(args);
    if (first_write_error != 0)
        return;
    const bool fits = length < sizeof text;
    first_write_error = linux_i386::write_all(standard_output, text, fits ? length : sizeof text - 1);
    if (first_write_error == 0 && !fits)
        first_write_error = line_too_long;
}

int report_finish()
{
    if (first_write_error == 0)
        return 0;
    char line[128];
    const char* reason = error_text(first_write_error);
    if (reason != nullptr)
        report_format_to(line, sizeof line, "error: the report could not be written to standard output: %s\n", reason);
    else
        report_format_to(line, sizeof line, "error: the report could not be written to standard output: error %ld\n",
                         -first_write_error);
    write_error_line(line);
    return 1;
}

void report_error_line(const char* line)
{
    write_error_line(line);
}

void report_format_rejected(const char* format, int offset)
{
    char line[256];
    report_format_to(line, sizeof line, "report_format: unsupported directive at offset %d of \"%.160s\"\n", offset,
                     format);
    write_error_line(line);
    linux_i386::exit_group(1);
}
