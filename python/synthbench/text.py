"""How the commands print a figure in the suite's units."""
from typing import Optional


def figure(value: Optional[float]) -> str:
    """A rating as the tables show it: whole above 100, else four digits."""
    if value is None:
        return "-"
    return "%.0f" % value if abs(value) >= 100 else "%.4g" % value
