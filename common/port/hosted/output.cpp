// Standard output and error through the C library's streams.

#include "port.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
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

int error_or_unnamed()
{
    return errno != 0 ? errno : port::unnamed_error;
}

}  // namespace

namespace port {

int write_output(const char* bytes, std::size_t count)
{
    errno = 0;
    // A line-buffered stream can take a line whose flush then fails and
    // still count it as written; its error flag tells, while errno still
    // holds the reason.
    if (std::fwrite(bytes, 1, count, stdout) != count || std::ferror(stdout))
        return error_or_unnamed();
    return written;
}

int flush_output()
{
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        return error_or_unnamed();
    return written;
}

const char* error_text(int error)
{
    return std::strerror(error);
}

void write_error(const char* bytes, std::size_t count)
{
    std::fwrite(bytes, 1, count, stderr);
}

void stop()
{
    std::abort();
}

}  // namespace port
