#!/usr/bin/env python3
"""Checks that the runner's folders include one another downwards only.

Usage: include_layers_test.py <the runner's source folder> [--graph]

Each folder of the runner has a layer; a file may include a header of its
own layer or a lower one, never a higher one. Headers are found by name, as
the build's include paths find them; a header that is not the runner's (the
kernels', the standard library's) is no arrow. suite/ and results/ hold
nothing of Google Benchmark. With --graph, prints the arrows between folders.
"""
import re
import sys
from pathlib import Path

# Lowest first; the root is main.cpp and the options.
LAYERS: dict[str, int] = {
    "suite": 0,
    "machine": 0,
    "system": 0,
    "results": 1,
    "measure": 2,
    "report": 3,
    ".": 4,
}
WITHOUT_BENCHMARK = {"suite", "results"}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]', re.MULTILINE)


def folder_of(root: Path, path: Path) -> str:
    parts = path.relative_to(root).parts
    return parts[0] if len(parts) > 1 else "."


def faults(root: Path, arrows: set[tuple[str, str]]) -> list[str]:
    sources = sorted(p for p in root.rglob("*") if p.suffix in (".h", ".cpp"))
    headers: dict[str, Path] = {}
    found: list[str] = []
    for path in sources:
        if path.suffix == ".h":
            if path.name in headers:
                found.append(f"{path} and {headers[path.name]} have one name")
            headers[path.name] = path
    for path in sources:
        folder = folder_of(root, path)
        if folder not in LAYERS:
            found.append(f"{folder}/ has no layer")
            continue
        for kind, name in INCLUDE.findall(path.read_text()):
            if kind == "<":
                if name.startswith("benchmark/") and folder in WITHOUT_BENCHMARK:
                    found.append(f"{path.relative_to(root)} includes <{name}>")
                continue
            header = headers.get(Path(name).name)
            if header is None:
                continue
            target = folder_of(root, header)
            if target != folder:
                arrows.add((folder, target))
            if LAYERS.get(target, 0) > LAYERS[folder]:
                found.append(f"{path.relative_to(root)} includes {header.relative_to(root)}, a higher layer")
    return found


def main() -> int:
    if len(sys.argv) not in (2, 3):
        print(__doc__, file=sys.stderr)
        return 2
    arrows: set[tuple[str, str]] = set()
    found = faults(Path(sys.argv[1]), arrows)
    if sys.argv[2:] == ["--graph"]:
        for source, target in sorted(arrows, key=lambda a: (-LAYERS[a[0]], a[0], -LAYERS[a[1]], a[1])):
            print(f"{source}/ -> {target}/")
    for fault in found:
        print(fault, file=sys.stderr)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
