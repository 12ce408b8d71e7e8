#!/usr/bin/env python3
"""The layer check's SQL rule: which C++ texts it takes for SQL, and where SQL
may live. Exits 1 with the cases that went wrong."""
import importlib.util
import os
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
spec = importlib.util.spec_from_file_location("check_layers", os.path.join(here, "..", "..", "scripts",
                                                                          "check-layers.py"))
rule = importlib.util.module_from_spec(spec)
spec.loader.exec_module(rule)


def holds_sql(source):
    return any(rule.SQL_TEXT.search(s) for s in rule.string_literals(source))


SOURCES = [
    # (what, source, taken for SQL)
    ("one literal", 'run(c, "SELECT id FROM runs WHERE id = ?");', True),
    ("split over adjacent literals", 'run(c, "SELECT id, name "\n    "FROM runs");', True),
    ("split with a comment between", 'run(c, "UPDATE runs " /* why */ "SET a = 1");', True),
    ("a raw string", 'auto q = R"sql(DELETE\n FROM runs)sql";', True),
    ("a prefixed raw string", 'auto q = u8R"(INSERT INTO t VALUES (1))";', True),
    ("a transaction word alone", 'c.exec("BEGIN IMMEDIATE");', True),
    ("a pragma", 'c.exec("PRAGMA foreign_keys = OFF");', True),
    ("a formatted statement", 'fmt::format("CREATE TABLE IF NOT EXISTS {} (id INTEGER)", name);', True),
    ("in a line comment", '// run "SELECT id FROM runs" here\nint a = 1;', False),
    ("in a block comment", '/* "DELETE FROM runs" */ int a = 1;', False),
    ("prose with the words", 'label("Select an agent from the list");', False),
    ("lower case prose", 'label("select the rows from the table");', False),
    ("a button", 'button("Rollback to Snapshot");', False),
    ("a literal that is no statement", 'log("BEGIN of the day");', False),
    ("separate literals", 'f("SELECT"); g("FROM here");', False),
    ("a digit separator before a literal", 'int n = 1\'000; f("FROM");', False),
    ("a quote char before a literal", "char q = '\"'; f(\"SELECT x FROM t\");", True),
    ("an escaped quote inside", 'f("say \\"SELECT\\" FROM me");', True),
]


def tree_faults(files, exceptions):
    with tempfile.TemporaryDirectory() as root:
        for rel, text in files.items():
            os.makedirs(os.path.dirname(os.path.join(root, rel)), exist_ok=True)
            with open(os.path.join(root, rel), "w", encoding="utf-8") as f:
                f.write(text)
        rule.SQL_EXCEPTIONS = exceptions
        return sorted(f.split(":")[0] for f in rule.sql_faults(root))


SQL = 'auto q = "SELECT id FROM runs";\n'
TREES = [
    # (what, files, listed exceptions, the files faulted)
    ("homes and seeds hold SQL", {"db/a.cc": SQL, "backend/b.h": SQL, "startup/seed_tools.cc": SQL}, {}, []),
    ("any other folder may not", {"engine/a.cc": SQL, "startup/init.cc": SQL, "screens/x/y.cc": SQL}, {},
     ["src/engine/a.cc", "src/screens/x/y.cc", "src/startup/init.cc"]),
    ("a listed file may", {"engine/a.cc": SQL}, {"engine/a.cc": "why"}, []),
    ("a listed file without SQL is a fault", {"engine/a.cc": "int a;\n"}, {"engine/a.cc": "why"},
     ["src/engine/a.cc"]),
    ("a listed file that is gone is a fault", {}, {"engine/gone.cc": "why"}, ["src/engine/gone.cc"]),
]


def main():
    failures = []
    for what, source, want in SOURCES:
        if holds_sql(source) != want:
            failures.append(f"{what}: taken for SQL {not want}, expected {want}")
    for what, files, exceptions, want in TREES:
        got = tree_faults(files, exceptions)
        if got != want:
            failures.append(f"{what}: faults {got}, expected {want}")
    for f in failures:
        print(f)
    print(f"sql_rule: {len(SOURCES) + len(TREES) - len(failures)} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
