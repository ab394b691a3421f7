"""synthbench's Python side: the reader of the ratings runner's JSON, the
rules that compare runs, builds and fleet nodes, and the commands built on
them (compare-ratings, compare-builds, plot-ratings, compare-report and
synthbench-fleet)."""

# The project's version, as the runner's --version says it.
__version__ = "0.1"
