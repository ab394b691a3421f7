"""The plot of a fleet run, one panel per workload, and a self-contained
HTML page that holds it with the report's table. The plot needs matplotlib
(Debian: python3-matplotlib); without it the page holds the table only."""
import base64
import html
import io
from typing import List, Optional

from ..text import missing_glyphs_said_once
from . import report, rules

BAND = "#d8ecd8"  # the tolerance band
FLAGGED = "#c0282d"
STEADY = "#1f5fa8"
# A figure past 2^16 pixels a side cannot be drawn; a panel shows the
# nodes furthest below their class first.
MAX_PANELS = 12
MAX_ROWS = 120


def plot_png(verdicts: List[rules.NodeVerdict], stats: rules.Stats, settings: rules.Settings) -> Optional[bytes]:
    """The plot as PNG bytes, or None without matplotlib."""
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        return None
    names = report.workload_names(stats)[:MAX_PANELS]
    rated = [v for v in verdicts if v.workloads]
    if not names or not rated:
        return None
    # Names are drawn as written, not as mathtext.
    matplotlib.rcParams["text.parse_math"] = False
    height = max(2.0, 0.22 * min(len(rated), MAX_ROWS) + 1.0)
    fig, axes = plt.subplots(len(names), 1, figsize=(9, height * len(names)), squeeze=False, dpi=100)
    for ax, name in zip(axes[:, 0], names):
        points = []
        for v in rated:
            judged = v.workloads.get(name)
            if judged is None or judged.ratio is None:
                continue
            f = v.node.figures[name]
            assert v.node.klass is not None and f.low is not None and f.high is not None
            m = stats[v.node.klass][name].median
            points.append((judged.ratio, f.low / m, f.high / m, v.node.name, judged.verdict))
        points.sort()
        shown = len(points)
        points = points[:MAX_ROWS]
        ax.axvspan(1 - settings.tolerance, 1 + settings.tolerance, color=BAND, zorder=0)
        ax.axvline(1.0, color="#777777", linewidth=0.8, zorder=1)
        for row, (ratio, low, high, node, verdict) in enumerate(points):
            colour = STEADY if verdict == rules.OK else FLAGGED
            ax.errorbar([ratio], [row], xerr=[[ratio - low], [high - ratio]], fmt="o", color=colour, markersize=4,
                        capsize=2, zorder=2)
            if verdict != rules.OK:
                ax.annotate("%s %s" % (node, verdict.value), (high, row), xytext=(4, -3), textcoords="offset points",
                            fontsize=8, color=colour)
        ax.set_yticks(range(len(points)))
        ax.set_yticklabels([p[3] for p in points], fontsize=7)
        ax.set_ylim(-0.8, max(len(points), 1) - 0.2)
        ax.set_title("%s: ratio to the class median, with the interval%s"
                     % (name, "" if shown <= MAX_ROWS else " (the lowest %d of %d nodes)" % (MAX_ROWS, shown)),
                     fontsize=9)
        ax.tick_params(axis="x", labelsize=8)
    out = io.BytesIO()
    with missing_glyphs_said_once("synthbench-fleet"):
        fig.tight_layout()
        fig.savefig(out, format="png")
    plt.close(fig)
    return out.getvalue()


def html_page(title: str, text: str, png: Optional[bytes]) -> str:
    image = ""
    if png is not None:
        image = '<img alt="every node\'s ratio to its class median, per workload" src="data:image/png;base64,%s">' \
                % base64.b64encode(png).decode("ascii")
    else:
        image = "<p>No plot: matplotlib is not installed (Debian: python3-matplotlib).</p>"
    return """<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>%s</title>
<style>body{font-family:sans-serif;margin:1em}pre{font-size:12px;background:#f6f6f6;padding:.5em}</style>
</head><body><h1>%s</h1>
<pre>%s</pre>
%s
</body></html>
""" % (html.escape(title), html.escape(title), html.escape(text), image)
