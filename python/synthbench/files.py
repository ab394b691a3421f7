"""Files that a reader finds complete or not at all.

A regular file (or one not there yet) is written under a temporary name
beside it and renamed over it when complete, keeping its mode, and through
a symbolic link the link's target is the file replaced, so the link stays.
Anything else (a device, a FIFO, a terminal, a process's descriptor under
/dev/std*, /dev/fd or /proc) is written in place: renaming over it would
replace /dev/null for every program, or the log that /dev/stdout points to.
"""
import errno
import os
import stat
import tempfile
from typing import Optional, Tuple, Union

# A process's own descriptors: what they point to is that process's
# business, not a file to replace.
DESCRIPTOR_FOLDERS = ("/proc/", "/dev/fd/")
MAX_LINKS = 40


def destination(path: str) -> Tuple[str, bool]:
    """(the file that writing path means, whether it is written in place)."""
    current = os.path.abspath(path)
    for _ in range(MAX_LINKS):
        parent = os.path.realpath(os.path.dirname(current))
        current = os.path.join(parent, os.path.basename(current))
        if (current + "/").startswith(DESCRIPTOR_FOLDERS):
            return current, True
        try:
            link = os.readlink(current)
        except OSError:
            break
        current = os.path.join(parent, link)
    else:
        raise OSError(errno.ELOOP, os.strerror(errno.ELOOP), path)
    try:
        mode = os.stat(current).st_mode
    except FileNotFoundError:
        return current, False
    if stat.S_ISDIR(mode):
        raise IsADirectoryError(errno.EISDIR, os.strerror(errno.EISDIR), path)
    return current, not stat.S_ISREG(mode)


class AtomicFile:
    """A file written under a temporary name of its own beside it (so that
    two writers of one path do not share one), made at once (so that a
    directory that cannot take it is found before the work that fills it),
    and renamed over the path when complete; a path that is not a regular
    file is opened at once and written in place. Raises OSError."""

    def __init__(self, path: str) -> None:
        self.path = path
        self.target, in_place = destination(path)
        self.descriptor: Optional[int]
        self.temporary: Optional[str] = None
        if in_place:
            # A descriptor's regular file (/dev/stdout >> log) is added to,
            # as the shell that opened it meant.
            regular = stat.S_ISREG(os.stat(path).st_mode)
            # A FIFO that no one reads is refused (ENXIO), not waited for.
            self.descriptor = os.open(path, os.O_WRONLY | os.O_NONBLOCK | (os.O_APPEND if regular else 0))
            os.set_blocking(self.descriptor, True)
            return
        try:
            mode = stat.S_IMODE(os.stat(self.target).st_mode)
        except FileNotFoundError:
            mask = os.umask(0)
            os.umask(mask)
            mode = 0o666 & ~mask
        directory, base = os.path.split(self.target)
        self.descriptor, self.temporary = tempfile.mkstemp(prefix="." + base + ".", suffix=".tmp", dir=directory)
        # mkstemp makes it private; the file gets the mode it had, or the
        # one open() would give a new file.
        try:
            os.fchmod(self.descriptor, mode)
        except OSError:
            self.discard()
            raise

    def commit(self, data: Union[str, bytes]) -> None:
        assert self.descriptor is not None
        descriptor, self.descriptor = self.descriptor, None
        with os.fdopen(descriptor, "wb") as f:
            # Bytes that came in as they were (a file name) go out so.
            f.write(data if isinstance(data, bytes) else data.encode("utf-8", "surrogateescape"))
            f.flush()
            if self.temporary is not None:
                os.fsync(f.fileno())
        if self.temporary is not None:
            os.replace(self.temporary, self.target)
            self.temporary = None

    def discard(self) -> None:
        """Removes what an unfinished commit left; nothing after a commit."""
        if self.descriptor is not None:
            os.close(self.descriptor)
            self.descriptor = None
        if self.temporary is not None:
            try:
                os.unlink(self.temporary)
            except OSError:
                pass
            self.temporary = None


def write_atomically(path: str, data: Union[str, bytes]) -> None:
    atomic = AtomicFile(path)
    try:
        atomic.commit(data)
    finally:
        atomic.discard()
