#!/usr/bin/env python3
"""Plots one or more `ratings` JSON files as one PNG.

One panel per workload, in the suite's units (higher is faster): for each
file a row with its repetitions as small dots and its rating as a diamond
with its 95% interval as a bar. The panel title gives each file's rating as
a ratio to the first file's. The legend names each file's machine and
compiler from its JSON context.

Usage: plot_ratings.py [-o OUT.png] [--title TEXT] FILE.json...
Exit status: 0 when the PNG was written; 2 for a file that is not ratings
JSON or holds no workloads, or a PNG that cannot be written.
"""
import argparse
import sys

import ratings_json

# Sizes in inches at DPI dots per inch; the height grows with the number of
# workloads and files, so that rows never crowd one another.
DPI = 100
WIDTH = 10.0
PANEL_BASE = 0.9
PANEL_PER_FILE = 0.35
LEGEND_PER_FILE = 0.28
TITLE_HEIGHT = 0.6

COLOURS = ("#1f5fa8", "#d0641c", "#2a8a3e", "#9b3aa8", "#8a6d1f", "#2a8a8a", "#b0303a", "#555555")


def figure_size(workload_count, file_count):
    """Width and height in inches of the figure for this many panels and rows."""
    height = (TITLE_HEIGHT + workload_count * (PANEL_BASE + PANEL_PER_FILE * file_count)
              + LEGEND_PER_FILE * file_count + 0.3)
    return WIDTH, height


def letter(index):
    return chr(ord("A") + index) if index < 26 else str(index + 1)


def workload_names(files):
    names = []
    for f in files:
        names += [n for n in f.workloads if n not in names]
    return names


def ratio_text(files, name, summed):
    base = files[0].workloads.get(name)
    if base is None or base.error is not None or not base.rating:
        return ""
    base = ratings_json.shown(base, summed)
    parts = []
    for i, f in enumerate(files[1:], start=1):
        w = f.workloads.get(name)
        if w is not None and w.error is None and w.rating is not None:
            w = ratings_json.shown(w, summed)
            parts.append("%s/A %.3f" % (letter(i), w.rating / base.rating))
    return "   " + ", ".join(parts) if parts else ""


def build_figure(files, title=None):
    import matplotlib
    matplotlib.use("Agg")
    from matplotlib import pyplot
    from matplotlib.lines import Line2D
    from matplotlib.ticker import EngFormatter

    names = workload_names(files)
    count = len(files)
    summed = ratings_json.summed_view(files)
    width, height = figure_size(len(names), count)
    figure = pyplot.figure(figsize=(width, height), dpi=DPI, layout="constrained")
    panel_height = PANEL_BASE + PANEL_PER_FILE * count
    grid = figure.add_gridspec(len(names) + 1, 1,
                               height_ratios=[panel_height] * len(names) + [LEGEND_PER_FILE * count + 0.1])
    figure.suptitle(title or "Ratings of %d run%s (higher is faster)" % (count, "" if count == 1 else "s"),
                    fontsize=13)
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
                axes.text(0.01, y, w.error, transform=axes.get_yaxis_transform(), va="center", fontsize=8,
                          color=colour)
                continue
            alone = None if summed else w.single_copy
            points = w.points or ([] if summed else w.copy_points)
            w = ratings_json.shown(w, summed)
            unit = unit or w.unit
            # Repetitions spread evenly over a thin band, in their order, so
            # that equal figures stay visible and the picture is reproducible.
            spread = [y + 0.28 * ((k + 0.5) / len(points) - 0.5) for k in range(len(points))] if points else []
            axes.scatter(points, spread, s=10, color=colour, alpha=0.45, linewidths=0, zorder=2)
            if alone is not None:
                axes.plot([alone], [y], marker="o", markersize=7, markerfacecolor="none", color=colour,
                          linestyle="none", zorder=4)
            if w.rating is not None:
                if w.has_interval:
                    axes.errorbar([w.rating], [y], xerr=[[w.rating - w.low], [w.high - w.rating]], fmt="none",
                                  ecolor=colour, elinewidth=2, capsize=5, zorder=3)
                marker = "D" if w.source == "rating" else "o"
                axes.plot([w.rating], [y], marker=marker, markersize=7, color=colour, markeredgecolor="black",
                          markeredgewidth=0.6, linestyle="none", zorder=4)
        axes.set_title(name + ratio_text(files, name, summed), loc="left", fontsize=10)
        axes.set_yticks(range(count))
        axes.set_yticklabels([letter(count - 1 - k) for k in range(count)])
        for k, tick in enumerate(axes.get_yticklabels()):
            tick.set_color(COLOURS[(count - 1 - k) % len(COLOURS)])
        axes.set_ylim(-0.6, count - 0.4)
        axes.xaxis.set_major_formatter(EngFormatter(sep=" "))
        unit_label = ratings_json.UNIT_LABELS.get(unit, unit or "")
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
    labels = ["%s: %s  (%s)" % (letter(i), f.label(), f.path) for i, f in enumerate(files)]
    key = "diamond: rating with its 95% interval; dots: repetitions"
    if summed:
        key = "diamond: rating summed over all copies, with its 95% interval"
    elif any(f.copies > 1 for f in files):
        key += " (with copies: the slowest and the fastest copy; ring: one copy alone)"
    if any(w.source == "median" for f in files for w in f.workloads.values()):
        key += "; circle: median, from a file without ratings"
    legend_axes.legend(entries, labels, loc="center left", frameon=False, fontsize=9, title=key,
                       title_fontsize=8, alignment="left")
    return figure


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("files", nargs="+", metavar="FILE.json", help="ratings JSON files, the first is A")
    parser.add_argument("-o", "--output", default="ratings.png", help="the PNG to write (default: ratings.png)")
    parser.add_argument("--title", help="the figure's title")
    args = parser.parse_args(argv)
    try:
        import matplotlib  # noqa: F401
    except ImportError:
        sys.stderr.write("plot_ratings.py: needs matplotlib (Debian: python3-matplotlib) for %s\n" % sys.executable)
        return 1
    try:
        files = ratings_json.read_all(args.files)
    except ratings_json.RatingsFileError as e:
        sys.stderr.write("plot_ratings.py: %s\n" % e)
        return 2
    figure = build_figure(files, args.title)
    try:
        figure.savefig(args.output, dpi=DPI, format="png")
    except OSError as e:
        sys.stderr.write("plot_ratings.py: %s: cannot be written: %s\n" % (args.output, e.strerror or e))
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
