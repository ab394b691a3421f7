"""Plots one or more `ratings` JSON files as one PNG.

One panel per workload, in the suite's units (higher is faster): for each
file a row with its repetitions as small dots and its rating as a diamond
with its 95% interval as a bar. The panel title gives each file's rating as
a ratio to the first file's. The legend names each file's machine and
compiler from its JSON context.

Usage: plot_ratings.py [-o OUT.png] [--title TEXT] [--workload NAME]... FILE.json...
At most 40 workloads are drawn (the first, or those named) and 26 files.
Exit status: 0 when the PNG was written; 2 for a file that is not ratings
JSON (or not a regular file), holds no workloads or rates one in another
unit than another file, or a PNG that cannot be written.
"""
import io
import sys
from typing import Any, List, Optional, Sequence, Tuple

from . import cli, ratings_file
from .files import write_atomically
from .text import missing_glyphs_said_once

# Sizes in inches at DPI dots per inch; the height grows with the number of
# workloads and files, so that rows never crowd one another.
DPI = 100
WIDTH = 10.0
PANEL_BASE = 0.9
PANEL_PER_FILE = 0.35
LEGEND_PER_FILE = 0.28
TITLE_HEIGHT = 0.6

# More panels than this would make a figure too tall to view or to render
# (matplotlib refuses images beyond 2^16 pixels); more files than letters
# cannot be told apart.
MAX_PANELS = 40
MAX_FILES = 26
# Texts from the files, in characters, so that they stay inside the figure.
NAME_WIDTH = 90
LABEL_WIDTH = 60
PATH_WIDTH = 45

COLOURS = ("#1f5fa8", "#d0641c", "#2a8a3e", "#9b3aa8", "#8a6d1f", "#2a8a8a", "#b0303a", "#555555")


def figure_size(workload_count: int, file_count: int) -> Tuple[float, float]:
    """Width and height in inches of the figure for this many panels and rows."""
    height = (TITLE_HEIGHT + workload_count * (PANEL_BASE + PANEL_PER_FILE * file_count)
              + LEGEND_PER_FILE * file_count + 0.3)
    return WIDTH, height


def letter(index: int) -> str:
    return chr(ord("A") + index)


def shortened(text: str, width: int, keep: float = 0) -> str:
    """text in at most width characters, with an ellipsis where it was cut:
    keep is the share of them taken from its end."""
    text = " ".join(str(text).split())
    if len(text) <= width:
        return text
    tail = int((width - 1) * keep)
    return text[:width - 1 - tail] + "\u2026" + (text[-tail:] if tail else "")


def workload_names(files: Sequence[ratings_file.RatingsFile]) -> List[str]:
    names = []
    for f in files:
        names += [n for n in f.workloads if n not in names]
    return names


def ratio_text(files: Sequence[ratings_file.RatingsFile], name: str, summed: bool) -> str:
    base = files[0].workloads.get(name)
    if base is None or base.error is not None or not base.rating:
        return ""
    base = ratings_file.shown(base, summed)
    parts = []
    for i, f in enumerate(files[1:], start=1):
        w = f.workloads.get(name)
        if w is not None and w.error is None and w.rating is not None:
            w = ratings_file.shown(w, summed)
            parts.append("%s/A %.3f" % (letter(i), w.rated / base.rated))
    return "   " + ", ".join(parts) if parts else ""


def build_figure(files: Sequence[ratings_file.RatingsFile], title: Optional[str] = None,
                 names: Optional[List[str]] = None) -> Any:
    """The figure of the files' workloads, of the given names or all."""
    import matplotlib
    matplotlib.use("Agg")
    # Texts come from the files and the command line: a "$" is a dollar,
    # not the start of a formula.
    matplotlib.rcParams["text.parse_math"] = False
    from matplotlib import pyplot
    from matplotlib.lines import Line2D
    from matplotlib.ticker import EngFormatter

    names = workload_names(files) if names is None else names
    count = len(files)
    summed = ratings_file.summed_view(files)
    width, height = figure_size(len(names), count)
    figure = pyplot.figure(figsize=(width, height), dpi=DPI, layout="constrained")
    panel_height = PANEL_BASE + PANEL_PER_FILE * count
    grid = figure.add_gridspec(len(names) + 1, 1,
                               height_ratios=[panel_height] * len(names) + [LEGEND_PER_FILE * count + 0.1])
    if title is None:
        title = "Ratings of %d run%s (higher is faster)" % (count, "" if count == 1 else "s")
        every = len(workload_names(files))
        if len(names) < every:
            title += ", %d of %d workloads" % (len(names), every)
    figure.suptitle(shortened(title, 2 * NAME_WIDTH), fontsize=13, wrap=True)
    for row, name in enumerate(names):
        axes = figure.add_subplot(grid[row])
        unit = None
        for i, f in enumerate(files):
            y = count - 1 - i  # the first file on top
            colour = COLOURS[i % len(COLOURS)]
            w = f.workloads.get(name)
            if w is None:
                axes.text(0.01, y, "not in this file", transform=axes.get_yaxis_transform(), va="center",
                          fontsize=8, color=colour)
                continue
            if w.error is not None:
                axes.text(0.01, y, shortened(w.error, NAME_WIDTH), transform=axes.get_yaxis_transform(), va="center", fontsize=8,
                          color=colour)
                continue
            # One copy alone is a rate of one copy and of the whole machine
            # running one copy: it belongs on the summed axis as on the per-copy one.
            alone = w.single_copy
            points = w.points or ([] if summed else w.copy_points)
            w = ratings_file.shown(w, summed)
            unit = unit or w.unit
            # Repetitions spread evenly over a thin band, in their order, so
            # that equal figures stay visible and the picture is reproducible.
            spread = [y + 0.28 * ((k + 0.5) / len(points) - 0.5) for k in range(len(points))] if points else []
            axes.scatter(points, spread, s=10, color=colour, alpha=0.45, linewidths=0, zorder=2)
            if alone is not None:
                axes.plot([alone], [y], marker="o", markersize=7, markerfacecolor="none", color=colour,
                          linestyle="none", zorder=4)
            if w.rating is not None:
                if w.low is not None and w.high is not None:
                    axes.errorbar([w.rating], [y], xerr=[[w.rating - w.low], [w.high - w.rating]], fmt="none",
                                  ecolor=colour, elinewidth=2, capsize=5, zorder=3)
                marker = "D" if w.source == "rating" else "o"
                axes.plot([w.rating], [y], marker=marker, markersize=7, color=colour, markeredgecolor="black",
                          markeredgewidth=0.6, linestyle="none", zorder=4)
        axes.set_title(shortened(name, NAME_WIDTH) + ratio_text(files, name, summed), loc="left", fontsize=10)
        axes.set_yticks(range(count))
        axes.set_yticklabels([letter(count - 1 - k) for k in range(count)])
        for k, tick in enumerate(axes.get_yticklabels()):
            tick.set_color(COLOURS[(count - 1 - k) % len(COLOURS)])
        axes.set_ylim(-0.6, count - 0.4)
        axes.xaxis.set_major_formatter(EngFormatter(sep=" "))
        unit_label = unit or ""
        if summed:
            unit_label += ", summed over all copies"
        elif any(f.copies > 1 for f in files):
            unit_label += ", per copy for a run with copies"
        axes.set_xlabel(unit_label, fontsize=9)
        axes.grid(axis="x", alpha=0.3)
        axes.tick_params(labelsize=8)
        axes.margins(x=0.08)

    legend_axes = figure.add_subplot(grid[len(names)])
    legend_axes.axis("off")
    entries = [Line2D([], [], marker="D", color=COLOURS[i % len(COLOURS)], markeredgecolor="black",
                      markeredgewidth=0.6, linestyle="none") for i in range(count)]
    labels = ["%s: %s  (%s)" % (letter(i), shortened(f.label(), LABEL_WIDTH, 0.4), shortened(f.path, PATH_WIDTH, 1))
              for i, f in enumerate(files)]
    key = "diamond: rating with its 95% interval; dots: repetitions"
    if summed:
        key = "diamond: rating summed over all copies, with its 95% interval; ring: one copy alone"
    elif any(f.copies > 1 for f in files):
        key += " (with copies: the slowest and the fastest copy; ring: one copy alone)"
    sources = {w.source for f in files for w in f.workloads.values()}
    if "median" in sources:
        key += "; circle: median, from a file without ratings"
    if "repetition" in sources:
        key += "; circle: the only repetition"
    legend_axes.legend(entries, labels, loc="center left", frameon=False, fontsize=9, title=key,
                       title_fontsize=8, alignment="left")
    return figure


def chosen_workloads(files: Sequence[ratings_file.RatingsFile],
                     wanted: Optional[List[str]]) -> Tuple[List[str], Optional[str]]:
    """The names to draw, and a note when they are fewer than the files hold."""
    names = workload_names(files)
    if wanted:
        unknown = [n for n in wanted if n not in names]
        if unknown:
            raise ratings_file.RatingsFileError("no workload %s in the files" % ", ".join(unknown))
        names = [n for n in names if n in wanted]
    if len(names) <= MAX_PANELS:
        return names, None
    return names[:MAX_PANELS], ("%d workloads: the first %d are drawn; choose others with --workload NAME"
                                % (len(names), MAX_PANELS))


def main(argv: Sequence[str]) -> int:
    parser = cli.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("files", nargs="+", metavar="FILE.json", help="ratings JSON files, the first is A")
    parser.add_argument("-o", "--output", default="ratings.png", help="the PNG to write (default: ratings.png)")
    parser.add_argument("--title", help="the figure's title")
    parser.add_argument("--workload", action="append", metavar="NAME",
                        help="draw this workload (again for more; default: all, up to %d)" % MAX_PANELS)
    args = parser.parse_args(argv)
    if len(args.files) > MAX_FILES:
        parser.error("%d files: a plot tells at most %d apart" % (len(args.files), MAX_FILES))
    try:
        import matplotlib  # noqa: F401
    except ImportError:
        sys.stderr.write("plot_ratings.py: needs matplotlib (Debian: python3-matplotlib) for %s\n" % sys.executable)
        return 1
    files = ratings_file.read_all(args.files)
    ratings_file.check_units(files)
    names, note = chosen_workloads(files, args.workload)
    png = io.BytesIO()
    with missing_glyphs_said_once("plot_ratings.py"):
        figure = build_figure(files, args.title, names)
        figure.savefig(png, dpi=DPI, format="png")
    try:
        write_atomically(args.output, png.getvalue())
    except OSError as e:
        raise ratings_file.RatingsFileError("%s: cannot be written: %s" % (args.output, e.strerror or e))
    if note:
        sys.stderr.write("plot_ratings.py: %s\n" % note)
    return 0


def entry() -> None:
    sys.exit(cli.run_command("plot_ratings.py", main, sys.argv[1:], writes_standard_output=False))
