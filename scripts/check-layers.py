#!/usr/bin/env python3
"""Keeps the source tree's map true: a folder of src/ includes only from itself
and the folders listed before it (ARCHITECTURE.md, section 6), the UI runtime
only from core, a screen area only from itself and the shared screen parts, and
SQL text stays in db/, backend/ and the start-up seeds (listed exceptions aside).
Prints every fault and exits 1 when there is one."""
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


# SQL is written in db/ and backend/ and by the start-up seeds; any other file
# calls them. A statement is recognised in a string literal (adjacent literals
# joined, comments skipped) by its upper-case opening words.
SQL_HOMES = ("db/", "backend/")
SQL_HOME_FILES = re.compile(r"startup/seed_[a-z_]+\.cc$")
# A file outside those homes that may still hold SQL, with the reason.
SQL_EXCEPTIONS = {
    "startup/init.cc": "runs the migrations and keeps their ledger before any backend code can run",
    "startup/backfill.cc": "a start-up repair of stored ids that runs once, beside the seeds",
    "startup/runtime_registry.cc": "catalogue writes that restage the Python runtime, which lives above backend/",
}
SQL_TEXT = re.compile(
    r"\bSELECT\b.*\bFROM\b|\b(INSERT|REPLACE)\s+(OR\s+[A-Z]+\s+)?INTO\b|\bUPDATE\s+\w+\s+SET\b|\bDELETE\s+FROM\b"
    r"|\b(CREATE|DROP|ALTER)\s+(TABLE|INDEX|VIEW|TRIGGER|UNIQUE\s+INDEX)\b|\bPRAGMA\s+\w+"
    r"|^\s*(BEGIN|COMMIT|ROLLBACK|SAVEPOINT|RELEASE|VACUUM)\b[\sA-Z_;]*$",
    re.S)
RAW_OPEN = re.compile(r'(?:u8|[uUL])?R"([^(\s\\]{0,16})\(')


def string_literals(text):
    """The string literals of a C++ source in order, adjacent ones joined."""
    out, i, n = [], 0, len(text)
    joined, adjacent = None, False
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            i = text.find("\n", i)
            i = n if i < 0 else i
            continue
        if text.startswith("/*", i):
            i = text.find("*/", i + 2)
            i = n if i < 0 else i + 2
            continue
        raw = RAW_OPEN.match(text, i) if c in "uULR" else None
        if raw and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            end = text.find(")" + raw.group(1) + '"', raw.end())
            end = n if end < 0 else end
            piece, i = text[raw.end():end], end + len(raw.group(1)) + 2
        elif c == '"':
            j = i + 1
            while j < n and text[j] != '"' and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            piece, i = text[i + 1:j], j + 1
        elif c == "'" and not (i > 0 and text[i - 1].isalnum()):  # a char literal, not a digit separator
            j = i + 1
            while j < n and text[j] != "'" and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            i = j + 1
            adjacent = False
            continue
        else:
            if not c.isspace():
                adjacent = False
            i += 1
            continue
        if adjacent and out:
            out[-1] += piece
        else:
            out.append(piece)
        adjacent = True
    return out


def sql_faults(root):
    faults, used = [], set()
    for folder, _, files in os.walk(root):
        for name in files:
            if not name.endswith((".h", ".cc", ".c")):
                continue
            rel = os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")
            if rel.startswith(SQL_HOMES) or SQL_HOME_FILES.search(rel):
                continue
            with open(os.path.join(folder, name), encoding="utf-8") as f:
                found = [s for s in string_literals(f.read()) if SQL_TEXT.search(s)]
            if rel in SQL_EXCEPTIONS:
                if found:
                    used.add(rel)
                continue
            for s in found:
                shown = " ".join(s.split())[:70]
                faults.append(f'src/{rel}: SQL outside db/ and backend/: "{shown}"')
    for rel in sorted(set(SQL_EXCEPTIONS) - used):
        faults.append(f"src/{rel}: listed as holding SQL, but it holds none (drop it from SQL_EXCEPTIONS)")
    return faults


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
    faults += sql_faults(root)
    for fault in sorted(faults):
        print(fault)
    if faults:
        print(f"{len(faults)} fault(s) in the layer order", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
