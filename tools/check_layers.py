#!/usr/bin/env python3
"""Fails when a file of src/ includes a header of a layer above its own.

The layers and the files that belong to them are listed in src/layers.txt; a
file that no entry covers is an error too, so every new file gets a layer.
"""
import re
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
SRC = ROOT / "src"
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
# Test seams: the platform itself and the one reset of every subsystem may include them, nothing else in src/.
TEST_ONLY = {"platform/seams.h": ("platform/", "shell/startup.cpp")}


def read_layers():
    order, entries, uses = [], {}, {}
    for line in (SRC / "layers.txt").read_text().splitlines():
        line = line.split("#", 1)[0].strip()
        if not line:
            continue
        name, _, rest = line.partition(":")
        name = name.strip()
        if name.endswith(" uses"):
            uses[name[: -len(" uses")].strip()] = rest.split()
            continue
        if name not in order:
            order.append(name)
        for entry in rest.split():
            if entry in entries:
                sys.exit(f"layers.txt: {entry} is listed twice")
            entries[entry] = name
    return order, entries, uses


def reachable(order, uses):
    """The layers each layer may include: itself and all it stands on, directly or not."""
    below = {}
    for i, name in enumerate(order):
        direct = uses.get(name, order[i - 1 : i])
        for other in direct:
            if other not in order[:i]:
                sys.exit(f"layers.txt: {name} uses {other}, which is not listed before it")
        below[name] = {name}.union(*(below[other] for other in direct))
    return below


def layer_of(path, entries):
    """The layer of a file: its own entry, else that of the nearest folder above it that has one."""
    if path in entries:
        return entries[path]
    parts = path.split("/")[:-1]
    while parts:
        folder = "/".join(parts) + "/"
        if folder in entries:
            return entries[folder]
        parts.pop()
    return None


def folder_cycles(entries):
    """Within a layer, the subfolders may use each other only one way: a cycle among them
    (the browser calling the calendar that calls the browser) is a layer nobody drew."""
    graph = {}
    for file in SRC.rglob("*"):
        if file.suffix not in (".h", ".cpp"):
            continue
        path = file.relative_to(SRC).as_posix()
        folder = path.rsplit("/", 1)[0]
        for header in INCLUDE.findall(file.read_text()):
            theirs = header.rsplit("/", 1)[0] if "/" in header else folder
            if theirs != folder and (SRC / header).exists() and layer_of(path, entries) == layer_of(header, entries):
                graph.setdefault(folder, set()).add(theirs)
    errors, state = [], {}

    def visit(node, trail):
        state[node] = "open"
        for other in sorted(graph.get(node, ())):
            if state.get(other) == "open":
                cycle = trail[trail.index(other):] + [other]
                errors.append("folders include each other in a circle: " + " -> ".join(cycle))
            elif other not in state:
                visit(other, trail + [other])
        state[node] = "done"

    for node in sorted(graph):
        if node not in state:
            visit(node, [node])
    return errors


def main():
    order, entries, uses = read_layers()
    below = reachable(order, uses)
    for entry in entries:
        if not (SRC / entry).exists():
            sys.exit(f"layers.txt: {entry} does not exist")
    errors = []
    for file in sorted(SRC.rglob("*")):
        if file.suffix not in (".h", ".cpp"):
            continue
        path = file.relative_to(SRC).as_posix()
        own = layer_of(path, entries)
        if own is None:
            errors.append(f"{path}: no layer in src/layers.txt")
            continue
        for header in INCLUDE.findall(file.read_text()):
            if not (SRC / header).exists():
                continue
            theirs = layer_of(header, entries)
            allowed = TEST_ONLY.get(header)
            if allowed and not path.startswith(allowed):
                errors.append(f"{path}: includes the test seams {header}")
            if theirs is None:
                errors.append(f"{path}: includes {header}, which has no layer")
            elif theirs not in below[own]:
                errors.append(f"{path} ({own}) includes {header} ({theirs}), a layer it does not stand on")
    errors += folder_cycles(entries)
    for e in errors:
        print(e, file=sys.stderr)
    if errors:
        return 1
    print(f"layers: {' -> '.join(order)}; every include looks down")
    return 0


if __name__ == "__main__":
    sys.exit(main())
