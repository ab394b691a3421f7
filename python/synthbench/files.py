"""Files that a reader finds complete or not at all."""
import os
import tempfile
from typing import Optional, Union


class AtomicFile:
    """A file written under a temporary name of its own beside it (so that
    two writers of one path do not share one), made at once (so that a
    directory that cannot take it is found before the work that fills it),
    and renamed over the path when complete. Raises OSError."""

    def __init__(self, path: str) -> None:
        self.path = path
        directory, base = os.path.split(path)
        self.descriptor: Optional[int]
        self.temporary: Optional[str]
        self.descriptor, self.temporary = tempfile.mkstemp(prefix="." + base + ".", suffix=".tmp",
                                                           dir=directory or ".")
        # mkstemp makes it private; the file gets the mode open() would give.
        mask = os.umask(0)
        os.umask(mask)
        os.fchmod(self.descriptor, 0o666 & ~mask)

    def commit(self, data: Union[str, bytes]) -> None:
        assert self.descriptor is not None and self.temporary is not None
        descriptor, self.descriptor = self.descriptor, None
        with os.fdopen(descriptor, "wb") as f:
            f.write(data if isinstance(data, bytes) else data.encode("utf-8"))
            f.flush()
            os.fsync(f.fileno())
        os.replace(self.temporary, self.path)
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
