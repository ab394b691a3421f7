#!/usr/bin/env python3
"""Compares the ratings of two ratings JSON files; see --help. The command is
synthbench.compare_ratings."""
import os
import sys

# The package: python/ beside this folder in the source tree; installed in
# share/synthbench/, lib/python3/dist-packages under the same prefix, which a python3
# other than Debian's (a virtual environment, say) does not search.
here = os.path.dirname(os.path.realpath(__file__))
roots = (os.path.join(here, "..", "python"), os.path.join(here, "..", "..", "lib", "python3", "dist-packages"))
sys.path[:0] = [root for root in roots if os.path.isdir(os.path.join(root, "synthbench"))][:1]

from synthbench.compare_ratings import entry  # noqa: E402

entry()
