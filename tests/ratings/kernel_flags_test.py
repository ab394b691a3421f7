#!/usr/bin/env python3
"""Checks the "kernel_flags" context of the ratings runner against the
command that really compiled the dense solve's kernels.

Usage: kernel_flags_test.py <ratings> <compile_commands.json> <object directory>

The command is the one of the object in <object directory> (such as
solvmat_double.dir) built from lu_kernels.cpp. Its flags are what remains
after the compiler, the definitions of the working type, the include
directories and the input, output and dependency-file arguments; they must
equal the context's flags, token for token and in order.
"""
import json
import shlex
import subprocess
import sys

# Arguments that are followed by a value which is not a compile flag.
WITH_VALUE = {"-o", "-c", "-MT", "-MF", "-MQ", "-isystem", "-I", "-include"}


def compile_flags(command):
    tokens = shlex.split(command)[1:]
    flags = []
    skip = False
    for token in tokens:
        if skip:
            skip = False
        elif token in WITH_VALUE:
            skip = True
        elif token.startswith(("-I", "-DSOLVMAT_")) or token in ("-MD", "-MMD"):
            pass
        else:
            flags.append(token)
    return flags


def main():
    ratings, database, object_dir = sys.argv[1:4]
    entries = [e for e in json.load(open(database))
               if e["file"].endswith("/lu_kernels.cpp") and "/" + object_dir + "/" in e["command"]]
    if len(entries) != 1:
        print(f"expected one compile command of lu_kernels.cpp in {object_dir}, found {len(entries)}")
        return 1
    expected = compile_flags(entries[0]["command"])

    run = subprocess.run([ratings, "--benchmark_filter=mix_kernel/double", "--benchmark_repetitions=2",
                          "--benchmark_min_time=0.01", "--benchmark_format=json"],
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=False)
    try:
        shown = json.loads(run.stdout)["context"]["kernel_flags"]
    except (ValueError, KeyError) as error:
        print(f"no kernel_flags in the JSON context of ratings (exit status {run.returncode}): {error}")
        return 1
    if shown.split() != expected:
        print(f"ratings shows kernel flags: {shown}")
        print(f"the kernels were compiled:  {' '.join(expected)}")
        return 1
    print(f"kernel flags as compiled: {shown}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
