#!/usr/bin/env python3
"""Checks every relative link and image of README.md and docs/*.md: the
file exists, its #anchor is a heading of that file (GitHub's slugs), and,
for the installed documentation, the target is one of the files installed
beside the README (README.md, docs/*.md, docs/*.png).

usage: check_links.py SOURCE_DIR [INSTALLED_DOC_DIR]"""
import os
import re
import sys

# A target may be followed by a title: [text](page.md "title").
LINK = re.compile(r"!?\[[^\]]*\]\(([^)\s]+)(?:\s+\"[^\"]*\")?\)")
FENCE = re.compile(r"^\s*```")


def slug(heading):
    text = re.sub(r"[^\w\- ]", "", heading.strip().lower())
    return text.replace(" ", "-")


def lines(path):
    with open(path, encoding="utf-8") as page:
        return page.readlines()


def anchors(path):
    """The anchors of a page's headings; a repeated heading gets -1, -2…
    as on GitHub."""
    found, fenced = set(), False
    for line in lines(path):
        if FENCE.match(line):
            fenced = not fenced
        elif not fenced and re.match(r"#{1,6} ", line):
            base = slug(line.lstrip("#"))
            anchor, repeat = base, 0
            while anchor in found:
                repeat += 1
                anchor = f"{base}-{repeat}"
            found.add(anchor)
    return found


def links(path):
    """Yields (line, target) of every link outside fenced code, also of a
    link whose text runs over two lines."""
    fenced, text, starts = False, [], []
    for number, line in enumerate(lines(path), 1):
        if FENCE.match(line):
            fenced = not fenced
            line = ""
        starts.append((sum(len(part) for part in text), number))
        text.append("" if fenced else line.replace("\n", " "))
    # Inline code keeps its length, so that offsets still give line numbers.
    joined = re.sub(r"`[^`]*`", lambda code: " " * len(code.group()), "".join(text))
    for match in LINK.finditer(joined):
        number = max(n for offset, n in starts if offset <= match.start())
        yield number, match.group(1)


def check(root, pages, installed=None):
    problems, count = [], 0
    for page in pages:
        path = os.path.join(root, page)
        for number, target in links(path):
            count += 1
            if re.match(r"^[a-z]+:", target):
                problems.append(f"{page}:{number}: {target}: not a relative link")
                continue
            file, _, anchor = target.partition("#")
            resolved = os.path.normpath(os.path.join(os.path.dirname(path), file)) if file else path
            if not os.path.isfile(resolved):
                problems.append(f"{page}:{number}: {target}: no such file")
                continue
            relative = os.path.relpath(resolved, root)
            if installed is not None and relative not in installed:
                problems.append(f"{page}:{number}: {target}: not installed with the README")
            if anchor and anchor not in anchors(resolved):
                problems.append(f"{page}:{number}: {target}: no heading #{anchor}")
    return problems, count


def main(argv):
    if len(argv) not in (2, 3) or not os.path.isdir(os.path.join(argv[1], "docs")):
        print(__doc__.splitlines()[-1], file=sys.stderr)
        return 2
    root = argv[1]
    names = sorted(os.listdir(os.path.join(root, "docs")))
    pages = ["README.md"] + [os.path.join("docs", name) for name in names if name.endswith(".md")]
    installed = {"README.md"} | {os.path.join("docs", name) for name in names if name.endswith((".md", ".png"))}
    problems, count = check(root, pages, installed)
    where = root
    if len(argv) > 2:
        doc = argv[2]
        more, _ = check(doc, [page for page in pages if os.path.isfile(os.path.join(doc, page))])
        missing = [page for page in sorted(installed) if not os.path.isfile(os.path.join(doc, page))]
        problems += more + [f"{doc}: {page} is not installed" for page in missing]
        where += " and " + doc
    for problem in problems:
        print(problem)
    print(f"{count} links in {len(pages)} pages of {where}: {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
