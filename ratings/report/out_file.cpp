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

bool is_dev_null(const struct stat& s)
{
    struct stat null;
    return S_ISCHR(s.st_mode) && stat("/dev/null", &null) == 0 && s.st_rdev == null.st_rdev;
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
    struct stat s;
    std::string target = path;
    if (stat(path.c_str(), &s) == 0) {
        if (is_dev_null(s)) {
            out_.open(path);
            return out_ ? std::string() : why_not(path, std::strerror(errno));
        }
        if (!S_ISREG(s.st_mode))
            return why_not(path, S_ISDIR(s.st_mode) ? "is a directory, not a regular file"
                                                    : "is not a regular file");
        // The file a link names is replaced, not the link.
        char resolved[PATH_MAX];
        if (realpath(path.c_str(), resolved) == nullptr)
            return why_not(path, std::strerror(errno));
        target = resolved;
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
    const int fd = mkstemps(text.data(), 4);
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
    close(fd);
    out_.open(temporary_, std::ios::out | std::ios::trunc);
    if (!out_) {
        const int failure = errno;
        discard();
        return cannot_create(path, failure);
    }
    return {};
}

std::string result_file::commit()
{
    errno = 0;
    out_.close();
    if (out_.fail()) {
        const int error = errno;
        discard();
        return error != 0 ? std::strerror(error) : "write error";
    }
    if (temporary_.empty())
        return {};
    if (rename(temporary_.c_str(), target_.c_str()) != 0) {
        const int error = errno;
        discard();
        return std::strerror(error);
    }
    pending_owner = 0;
    temporary_.clear();
    return {};
}

void result_file::discard()
{
    if (temporary_.empty())
        return;
    if (out_.is_open())
        out_.close();
    pending_owner = 0;
    unlink(temporary_.c_str());
    temporary_.clear();
}
