/*
 * Formats each report line on the stack, passes it whole to the port layer and keeps the first
 * failure in first_failure, which silences later prints. report_finish belongs after the last
 * print, since it flushes and turns that state into an exit status. Error lines bypass the state.
 */
#include "report_output.h"

#include "port.h"

#include <cstdarg>

namespace {

// Not a system error number: a print whose text was longer than a line.
constexpr int line_too_long = -100000;

int first_failure = port::written;

// Only the earliest failure is kept, so a later success or different error cannot replace the
// cause that report_finish names.
void remember(int result)
{
    if (first_failure == port::written)
        first_failure = result;
}

std::size_t length_of(const char* text)
{
    std::size_t length = 0;
    while (text[length] != '\0')
        ++length;
    return length;
}

void write_error_text(const char* text)
{
    port::write_error(text, length_of(text));
}

}  // namespace

void (report_print)(const char* format, ...)
{
    // The extra byte holds the NUL: a text of 1023 characters is written, one of 1024 is refused
    // whole.
    char line[report_line_limit + 1];
    std::va_list args;
    va_start(args, format);
    const std::size_t length = report_vformat_to(line, sizeof line, format, args);
    va_end(args);
    if (first_failure != port::written)
        return;
    remember(length <= report_line_limit ? port::write_output(line, length) : line_too_long);
}

int report_finish()
{
    // A failed flush counts like a failed print, unless an earlier failure is already held.
    remember(port::flush_output());
    if (first_failure == port::written)
        return 0;
    const char* prefix = "error: the report could not be written to standard output";
    char line[160];
    if (first_failure == line_too_long) {
        report_format_to(line, sizeof line, "%s: a line longer than the %u bytes of the line buffer\n", prefix,
                         static_cast<unsigned>(report_line_limit));
    } else {
        const char* reason = first_failure == port::unnamed_error ? "write error" : port::error_text(first_failure);
        if (reason != nullptr)
            report_format_to(line, sizeof line, "%s: %s\n", prefix, reason);
        else
            report_format_to(line, sizeof line, "%s: error %d\n", prefix, first_failure);
    }
    write_error_text(line);
    return 1;
}

void report_error_line(const char* line)
{
    write_error_text(line);
}

void report_format_rejected(const char* format, int offset)
{
    // Quoting at most 160 characters of the format keeps the whole message within 256 bytes.
    char line[256];
    report_format_to(line, sizeof line, "report_format: unsupported directive at offset %d of \"%.160s\"\n", offset,
                     format);
    write_error_text(line);
    port::stop();
}
