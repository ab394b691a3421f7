"""How the commands print a figure in the suite's units, and text that is
not what its output can take."""
import codecs
import contextlib
import re
import sys
import warnings
from typing import IO, Iterator, Optional, Sequence, Tuple


def figure(value: Optional[float]) -> str:
    """A rating as the tables show it: whole above 100, else four digits."""
    if value is None:
        return "-"
    return "%.0f" % value if abs(value) >= 100 else "%.4g" % value


def escaped(error: UnicodeError) -> Tuple[str, int]:
    """The error handler of the rule for text: a byte that was not UTF-8
    (kept as a surrogate by surrogateescape, as file names are) as \\xNN,
    a character the output cannot encode as \\uNNNN."""
    if not isinstance(error, (UnicodeEncodeError, UnicodeTranslateError)):
        if isinstance(error, UnicodeDecodeError):
            bad = error.object[error.start:error.end]
            return "".join("\\x%02x" % b for b in bad), error.end
        raise error
    parts = []
    for character in error.object[error.start:error.end]:
        code = ord(character)
        if 0xDC80 <= code <= 0xDCFF:
            parts.append("\\x%02x" % (code - 0xDC00))
        elif code <= 0xFF:
            parts.append("\\x%02x" % code)
        elif code <= 0xFFFF:
            parts.append("\\u%04x" % code)
        else:
            parts.append("\\U%08x" % code)
    return "".join(parts), error.end


ESCAPED = "synthbench-escaped"
codecs.register_error(ESCAPED, escaped)


def shown(name: object) -> str:
    """A name or a line as it can be printed anywhere: bytes that are not
    UTF-8 (in bytes, or kept in a str by surrogateescape) as \\x escapes."""
    if isinstance(name, bytes):
        return name.decode("utf-8", ESCAPED)
    return str(name).encode("utf-8", ESCAPED).decode("utf-8")


def escape_unprintable(*streams: object) -> None:
    """Lets the streams (sys.stdout, sys.stderr) show what their encoding
    cannot, a CJK name on a Latin-1 terminal or a file name that is not
    UTF-8, escaped, not raised."""
    for stream in streams:
        reconfigure = getattr(stream, "reconfigure", None)
        if reconfigure is not None:
            reconfigure(errors=ESCAPED)


@contextlib.contextmanager
def missing_glyphs_said_once(program: str) -> Iterator[None]:
    """Draws a plot with matplotlib's warning for each character its font
    lacks (a name in another script gives one per character) said in one
    line; other warnings pass as they are."""
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("default")
        yield
    missing = False
    for warning in caught:
        message = str(warning.message)
        if message.startswith("Glyph ") and "missing from" in message:
            missing = True
        else:
            warnings.showwarning(warning.message, warning.category, warning.filename, warning.lineno)
    if missing:
        sys.stderr.write("%s: the plot's font has no glyph for some characters of the names, which it draws as boxes\n"
                         % program)


def markdown_cell(text: str) -> str:
    """text as one cell of a Markdown table: a pipe or a backslash escaped
    and a line break a blank, so that a name cannot end its cell or its row."""
    return re.sub(r"[\r\n]", " ", text.replace("\\", "\\\\").replace("|", "\\|"))


def write_table(out: IO[str], rows: Sequence[Sequence[str]], left: int = 2, markdown: bool = False) -> None:
    """rows, the first the header, as aligned columns or as a Markdown
    table: the first left columns and the last (words) to the left, the
    others (figures) to the right."""
    count = len(rows[0])
    if markdown:
        rule = ["---" if i < left or i == count - 1 else "---:" for i in range(count)]
        out.write("| %s |\n" % " | ".join(markdown_cell(c) for c in rows[0]))
        out.write("|%s|\n" % "|".join(rule))
        for row in rows[1:]:
            out.write("| %s |\n" % " | ".join(markdown_cell(c) for c in row))
        return
    widths = [max(len(row[i]) for row in rows) for i in range(count - 1)]
    for row in rows:
        cells = [row[i].ljust(widths[i]) if i < left else row[i].rjust(widths[i]) for i in range(count - 1)]
        out.write("  ".join(cells + [row[-1]]).rstrip() + "\n")
