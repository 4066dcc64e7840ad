#!/usr/bin/env python3
"""Checks the direction of dependence between the folders of the tree.

Every #include "folder/..." of a source file in one of the layers below must
name its own folder or one the layer may depend on:

    apps -> ui, bus -> host -> agent -> scan -> support -> platform
    sim -> host,  ipp -> host  (neither on the other; an app wires them)

Tests, benchmarks, fuzz targets and examples may include anything.
Usage: check-layers.py [ROOT]   (default: the tree this script lies in)
Prints each include that goes upward or across; exit status 1 when any does.
"""
import pathlib
import re
import sys

CORE = ["platform", "support", "scan", "agent"]


def below(layer):
    """The folders `layer` may include from, itself included."""
    if layer in CORE:
        return set(CORE[: CORE.index(layer) + 1])
    if layer == "host":
        return set(CORE) | {"host"}
    if layer in ("sim", "ipp", "ui", "bus"):
        return set(CORE) | {"host", layer}
    if layer == "apps":
        return set(CORE) | {"host", "sim", "ipp", "ui", "bus", "apps", "hostapp"}
    return None


INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"/]+)/')
LAYERS = set(CORE) | {"host", "sim", "ipp", "ui", "bus", "apps"}


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parent.parent)
    faults = 0
    checked = 0
    for layer in sorted(LAYERS):
        allowed = below(layer)
        folder = root / layer
        if not folder.is_dir():
            continue
        for path in sorted(folder.rglob("*")):
            if path.suffix not in (".h", ".cpp", ".inc") or not path.is_file():
                continue
            checked += 1
            text = path.read_text(encoding="utf-8", errors="replace")
            for number, line in enumerate(text.splitlines(), 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                target = match.group(1)
                # Only folders of the tree count; generated headers have none.
                if target not in LAYERS and target != "hostapp":
                    continue
                if target not in allowed:
                    faults += 1
                    print(f"{path.relative_to(root)}:{number}: {layer}/ includes {target}/: {line.strip()}")
    print(f"check-layers: {checked} files, {faults} includes upward or across")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
