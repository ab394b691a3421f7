#include "out_file.h"

#include "children.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What a signal handler may read: the temporary's name, and which process
// made it, since the copies are forks that keep the runner's handlers.
char pending[PATH_MAX + 1];
volatile pid_t pending_owner = 0;

// Calls only functions that POSIX allows in a signal handler. A forked copy has another process id
// and leaves the file alone. The default action is restored before the raise, so the process still
// ends by that signal and its parent can see it.
void remove_pending_and_end(int signal_number)
{
    if (pending_owner != 0 && getpid() == pending_owner)
        unlink(pending);
    signal(signal_number, SIG_DFL);
    raise(signal_number);
}

void remove_pending_on_ending_signals()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    for (int s : ending_signals) {
        struct sigaction current;
        // A signal that is ignored (as under nohup) stays ignored.
        if (sigaction(s, nullptr, &current) != 0 || current.sa_handler == SIG_IGN)
            continue;
        struct sigaction ending = {};
        ending.sa_handler = remove_pending_and_end;
        ending.sa_mask = ending_signal_set();
        sigaction(s, &ending, nullptr);
    }
}

std::string directory_of(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// The descriptor that a path names through /proc's links of this process
// (/dev/stdout, /dev/fd/3, /proc/self/fd/1), or -1.
int descriptor_named(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash + 1 == path.size())
        return -1;
    const std::string name = path.substr(slash + 1);
    if (name.find_first_not_of("0123456789") != std::string::npos || name.size() > 9)
        return -1;
    char directory[PATH_MAX];
    if (realpath(directory_of(path).c_str(), directory) == nullptr)
        return -1;
    if (std::string(directory) != "/proc/" + std::to_string(getpid()) + "/fd")
        return -1;
    return std::atoi(name.c_str());
}

// The path that the links of the last name lead to, followed as open()
// would, so that a link stays a link and a dangling one gets its target.
std::string final_target(const std::string& path)
{
    std::string current = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat s;
        if (lstat(current.c_str(), &s) != 0 || !S_ISLNK(s.st_mode))
            break;
        // A descriptor's link in /proc is not followed: it names the descriptor.
        if (descriptor_named(current) >= 0)
            break;
        std::vector<char> link(PATH_MAX + 1);
        const ssize_t size = readlink(current.c_str(), link.data(), PATH_MAX);
        if (size <= 0)
            break;
        const std::string next(link.data(), static_cast<std::size_t>(size));
        current = next[0] == '/' ? next : directory_of(current) + "/" + next;
    }
    return current;
}

std::string why_not(const std::string& path, const std::string& reason)
{
    return "--benchmark_out=" + path + ": " + reason;
}

std::string cannot_create(const std::string& path, int error)
{
    return why_not(path, std::string("cannot be created: ") + std::strerror(error));
}

// The mode a new file gets from this process: 0666 less the umask.
mode_t new_file_mode()
{
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

}  // namespace

result_file::~result_file()
{
    discard();
}

std::string result_file::open(const std::string& path)
{
    const std::string target = final_target(path);
    if (const int descriptor = descriptor_named(target); descriptor >= 0) {
        // /dev/stdout and its kin: the descriptor itself, which may be a
        // log opened for appending, is written; reopening it would truncate
        // the log, and a rename would replace it.
        direct_ = fcntl(descriptor, F_DUPFD_CLOEXEC, 3);
        return direct_ >= 0 ? std::string() : why_not(path, std::strerror(errno));
    }
    struct stat s;
    if (stat(target.c_str(), &s) == 0) {
        if (S_ISDIR(s.st_mode))
            return why_not(path, "is a directory, not a regular file");
        if (!S_ISREG(s.st_mode)) {
            // A device or a FIFO is written in place, never renamed over; a
            // FIFO that nobody reads is refused rather than waited on.
            direct_ = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
            if (direct_ < 0)
                return why_not(path, S_ISFIFO(s.st_mode) && errno == ENXIO ? "is a FIFO that nobody reads"
                                                                           : std::strerror(errno));
            fcntl(direct_, F_SETFL, fcntl(direct_, F_GETFL) & ~O_NONBLOCK);
            return {};
        }
    } else if (errno != ENOENT) {
        return why_not(path, std::strerror(errno));
    }
    const std::size_t slash = target.rfind('/');
    const std::string directory = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string pattern = directory + "." + name + ".XXXXXX.tmp";
    if (pattern.size() > PATH_MAX)
        return cannot_create(path, ENAMETOOLONG);
    std::vector<char> text(pattern.begin(), pattern.end());
    text.push_back('\0');
    remove_pending_on_ending_signals();
    // Named for the handler before it exists, so that no signal can leave it.
    sigset_t ending = ending_signal_set(), previous;
    sigprocmask(SIG_BLOCK, &ending, &previous);
    const int fd = mkostemps(text.data(), 4, O_CLOEXEC);
    const int error = errno;
    if (fd >= 0) {
        std::memcpy(pending, text.data(), text.size());
        pending_owner = getpid();
    }
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    if (fd < 0)
        return cannot_create(path, error);
    temporary_ = text.data();
    target_ = target;
    fchmod(fd, stat(target.c_str(), &s) == 0 ? (s.st_mode & 07777) : new_file_mode());
    direct_ = fd;
    return {};
}

std::string result_file::commit()
{
    if (direct_ < 0)
        return {};
    const std::string text = out_.str();
    std::size_t written = 0;
    int error = 0;
    while (written < text.size()) {
        const ssize_t got = write(direct_, text.data() + written, text.size() - written);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            error = got < 0 ? errno : EIO;
            break;
        }
        written += static_cast<std::size_t>(got);
    }
    if (close(direct_) != 0 && error == 0 && errno != EINTR)
        error = errno;
    direct_ = -1;
    if (error != 0) {
        discard();
        return std::strerror(error);
    }
    if (temporary_.empty())
        return {};
    if (rename(temporary_.c_str(), target_.c_str()) != 0) {
        const int failure = errno;
        discard();
        return std::strerror(failure);
    }
    pending_owner = 0;
    temporary_.clear();
    return {};
}

void result_file::discard()
{
    if (direct_ >= 0)
        close(direct_);
    direct_ = -1;
    if (temporary_.empty())
        return;
    pending_owner = 0;
    unlink(temporary_.c_str());
    temporary_.clear();
}
