#include "report_format.h"

std::string report_vformat(const char* format, std::va_list args_in)
{
    std::va_list args;
    va_copy(args, args_in);
    char line[256];
    const std::size_t length = report_vformat_to(line, sizeof line, format, args);
    va_end(args);
    if (length < sizeof line)
        return std::string(line, length);
    // Longer than a report line: format again into a buffer of the full size.
    std::string text(length, '\0');
    va_copy(args, args_in);
    report_vformat_to(&text[0], length + 1, format, args);
    va_end(args);
    return text;
}

std::string report_format(const char* format, ...)
{
    std::va_list args;
    va_start(args, format);
    std::string out = report_vformat(format, args);
    va_end(args);
    return out;
}
