"""Reading the markdown documents our table generators work from, and writing
or checking the generated files.

A document is split into top-level sections by their "# " headings; tables
are the markdown tables that follow a marker line.
"""

import os
import re
import sys


class SourceError(Exception):
    pass


def expect(cond, text):
    if not cond:
        raise SourceError(text)


def read_sections(path):
    """Splits the document into top-level sections keyed by heading text."""
    sections = {}
    title, lines = None, []
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("# "):
                if title is not None:
                    sections[title] = lines
                title, lines = line[2:].strip(), []
            elif title is not None:
                lines.append(line)
    if title is not None:
        sections[title] = lines
    return sections


def section(sections, name):
    found = [body for title, body in sections.items() if title.endswith(name)]
    expect(len(found) == 1, f"expected one section titled '{name}', found {len(found)}")
    return found[0]


def table_after(lines, marker):
    """Cells of the markdown table that follows the first line containing marker."""
    start = next((i for i, l in enumerate(lines) if marker in l), None)
    expect(start is not None, f"no line containing '{marker}'")
    i = start + 1
    while i < len(lines) and not lines[i].startswith("|"):
        i += 1
    rows = []
    while i < len(lines) and lines[i].startswith("|"):
        cells = [c.strip() for c in lines[i].strip().strip("|").split("|")]
        if not all(re.fullmatch(r"-+", c) for c in cells):
            rows.append(cells)
        i += 1
    expect(rows, f"no table after '{marker}'")
    return rows[1:]  # drop the header row


def backticked(cell, name_chars="A-Za-z0-9_"):
    m = re.fullmatch(rf"`([{name_chars}]+)`", cell)
    expect(m, f"expected a `name` cell, got {cell!r}")
    return m.group(1)


def write_or_check(program, out_dir, files, check):
    """Writes each generated file, or with check reports those that differ.

    Returns the exit code: 0 when written or up to date, 1 when stale."""
    stale = []
    for name, content in files.items():
        path = os.path.join(out_dir, name)
        if check:
            try:
                with open(path, encoding="utf-8") as f:
                    if f.read() != content:
                        stale.append(name)
            except FileNotFoundError:
                stale.append(name)
        else:
            with open(path, "w", encoding="utf-8") as f:
                f.write(content)
    if stale:
        print(f"{program}: out of date: " + ", ".join(stale), file=sys.stderr)
        return 1
    return 0
