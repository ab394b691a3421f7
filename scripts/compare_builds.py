#!/usr/bin/env python3
"""Compares two or more builds of the ratings runner on this machine; see --help. The command is synthbench.compare_builds."""
import os
import sys

# From the source tree, python/ beside scripts/; installed in share/synthbench/,
# the package is in Debian's dist-packages, where python3 finds it anyway.
source = os.path.join(os.path.dirname(os.path.realpath(__file__)), "..", "python")
if os.path.isdir(os.path.join(source, "synthbench")):
    sys.path.insert(0, os.path.normpath(source))

from synthbench.compare_builds import entry  # noqa: E402

entry()
