"""How the commands print a figure in the suite's units."""
from typing import Optional


def figure(value: Optional[float]) -> str:
    """A rating as the tables show it: whole above 100, else four digits."""
    if value is None:
        return "-"
    return "%.0f" % value if abs(value) >= 100 else "%.4g" % value


def shown(name: object) -> str:
    """A name or a line as it can be printed anywhere: bytes that are not
    UTF-8 (in bytes, or kept in a str by surrogateescape, as file names
    are) as \\x escapes."""
    if isinstance(name, bytes):
        return name.decode("utf-8", "backslashreplace")
    text = str(name)
    return text.encode("utf-8", "surrogateescape").decode("utf-8", "backslashreplace")


def escape_unprintable(*streams: object) -> None:
    """Lets the streams (sys.stdout, sys.stderr) show what their encoding
    cannot, a CJK name on a Latin-1 terminal say, escaped, not raised."""
    for stream in streams:
        reconfigure = getattr(stream, "reconfigure", None)
        if reconfigure is not None:
            reconfigure(errors="backslashreplace")
