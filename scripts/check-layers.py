#!/usr/bin/env python3
"""Keeps the source tree's map true: a folder of src/ includes only from itself
and the folders listed before it (ARCHITECTURE.md, section 6), the UI runtime
only from core, and a screen area only from itself and the shared screen parts.
Prints every offending include and exits 1 when there is one."""
import os
import re
import sys

# From the ground up.
LAYERS = ["core", "net", "platform", "db", "backend", "llm", "tools", "engine", "startup", "cli",
          "ui", "window", "state", "screens", "app", "main"]
# The UI runtime knows no screen, no data and no engine.
ONLY_FROM = {"ui": {"core", "ui"}}
# Screen parts that several areas share; every other folder of screens/ is an area.
SHARED_SCREEN_PARTS = {"execution_trace", "workshop_parts", "workspace", "status_parts", "work_items"}

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src")
    rank = {name: i for i, name in enumerate(LAYERS)}
    faults = []
    for folder, _, files in os.walk(root):
        rel = os.path.relpath(folder, root).split(os.sep)
        own = rel[0]
        if own not in rank:
            if own != "." and files:
                faults.append(f"src/{'/'.join(rel)}: a folder that is not in the layer list")
            continue
        for name in files:
            if not name.endswith((".h", ".cc", ".c")):
                continue
            path = os.path.join(folder, name)
            with open(path, encoding="utf-8") as f:
                text = f.read()
            shown = "src/" + "/".join(rel + [name])
            for target in INCLUDE.findall(text):
                parts = target.split("/")
                top = parts[0]
                if len(parts) < 2 or top not in rank:
                    continue  # a neighbour in the same folder, or not ours
                if rank[top] > rank[own]:
                    faults.append(f'{shown}: includes "{target}" from a higher layer ({top} is above {own})')
                elif own in ONLY_FROM and top not in ONLY_FROM[own]:
                    faults.append(f'{shown}: includes "{target}" ({own} may include only from '
                                  f'{", ".join(sorted(ONLY_FROM[own]))})')
                elif own == "screens" and top == "screens" and len(rel) > 1 and len(parts) > 2:
                    area, other = rel[1], parts[1]
                    if other != area and other not in SHARED_SCREEN_PARTS:
                        faults.append(f'{shown}: includes "{target}" from another screen area ({other})')
    for fault in sorted(faults):
        print(fault)
    if faults:
        print(f"{len(faults)} include(s) break the layer order", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
