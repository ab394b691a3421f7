#include "report_output.h"

#include "report_format.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

namespace {

#if defined(_WIN32)
// A text-mode stream would write every line feed as CR LF; in binary mode a
// report has the same bytes as on every other platform.
[[maybe_unused]] const bool binary_output = _setmode(_fileno(stdout), _O_BINARY) != -1;
#endif

int first_write_error = 0;
bool write_failed = false;

void remember_failure()
{
    if (!write_failed) {
        write_failed = true;
        first_write_error = errno;
    }
}

}  // namespace

void (report_print)(const char* format, ...)
{
    std::va_list args;
    va_start(args, format);
    const std::string text = report_vformat(format, args);
    va_end(args);
    errno = 0;
    // A line-buffered stream can take a line whose flush then fails and
    // still count it as written; its error flag tells, while errno still
    // holds the reason.
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::ferror(stdout))
        remember_failure();
}

int report_finish()
{
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        remember_failure();
    if (!write_failed)
        return 0;
    std::fprintf(stderr, "error: the report could not be written to standard output: %s\n",
                 first_write_error != 0 ? std::strerror(first_write_error) : "write error");
    return 1;
}

void report_error_line(const char* line)
{
    std::fputs(line, stderr);
}
