#!/usr/bin/env python3
"""Compares a report of one of the nine programs with its golden copy; see --help. The command is synthbench.compare_report."""
import os
import sys

# From the source tree, python/ beside scripts/; installed in share/synthbench/,
# the package is in Debian's dist-packages, where python3 finds it anyway.
source = os.path.join(os.path.dirname(os.path.realpath(__file__)), "..", "python")
if os.path.isdir(os.path.join(source, "synthbench")):
    sys.path.insert(0, os.path.normpath(source))

from synthbench.compare_report import entry  # noqa: E402

entry()
