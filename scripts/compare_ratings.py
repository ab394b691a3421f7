#!/usr/bin/env python3
"""Compares the ratings of two ratings JSON files; see --help. The command is synthbench.compare_ratings."""
import os
import sys

# From the source tree, python/ beside scripts/; installed in share/synthbench/,
# the package is in Debian's dist-packages, where python3 finds it anyway.
source = os.path.join(os.path.dirname(os.path.realpath(__file__)), "..", "python")
if os.path.isdir(os.path.join(source, "synthbench")):
    sys.path.insert(0, os.path.normpath(source))

from synthbench.compare_ratings import entry  # noqa: E402

entry()
