#!/usr/bin/env bash
# g++ 12 destroys class temporaries built inside a co_await expression twice
# (a lambda, an aggregate built with braces). A lambda that captures by copy
# (it may own a string) written inside a co_await statement is therefore
# refused here: name it first (`auto job = [..](..) {..}; co_await run(db, std::move(job));`).
# Captures by reference only, `this`, or none are fine. Lists every finding
# and fails when there is one.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
exec /usr/bin/python3 - "$@" <<'PY'
import pathlib, re, sys

def strip(text):
    # Comments and string literals (keeping line breaks and length) so that
    # brackets inside them do not count.
    out, i, n = [], 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith('//', i):
            j = text.find('\n', i)
            j = n if j < 0 else j
            out.append(' ' * (j - i)); i = j
        elif text.startswith('/*', i):
            j = text.find('*/', i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r'[^\n]', ' ', text[i:j])); i = j
        elif text.startswith('R"', i):
            m = re.match(r'R"([^(]*)\(', text[i:])
            end = ')' + (m.group(1) if m else '') + '"'
            j = text.find(end, i)
            j = n if j < 0 else j + len(end)
            out.append(re.sub(r'[^\n]', ' ', text[i:j])); i = j
        elif c in '"\'':
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == '\\' else 1
            out.append(c + ' ' * (j - i - 1) + c); i = j + 1
        else:
            out.append(c); i += 1
    return ''.join(out)

def statement_after(code, start):
    depth, i = 0, start
    while i < len(code):
        c = code[i]
        if c in '([{': depth += 1
        elif c in ')]}':
            if depth == 0: return code[start:i]
            depth -= 1
        elif c == ';' and depth == 0: return code[start:i]
        i += 1
    return code[start:]

capture = re.compile(r'(?<![\w\]\)])\[([^\[\]]*)\]\s*(?:\(|\{|mutable|->)')
def owning(captures):
    parts = [p.strip() for p in captures.split(',') if p.strip()]
    return [p for p in parts if not (p.startswith('&') or p in ('this', '*this'))]

findings = 0
for path in sorted(pathlib.Path('.').glob('**/*')):
    if path.suffix not in ('.cc', '.h') or not path.is_file(): continue
    if path.parts[0] not in ('src', 'tests', 'bench', 'fuzz'): continue
    code = strip(path.read_text(errors='replace'))
    for m in re.finditer(r'\bco_await\b', code):
        stmt = statement_after(code, m.end())
        for lam in capture.finditer(stmt):
            bad = owning(lam.group(1))
            if bad:
                line = code.count('\n', 0, m.start()) + 1
                print(f'{path}:{line}: lambda capturing {", ".join(bad)} by copy inside co_await: name it first')
                findings += 1
sys.exit(1 if findings else 0)
PY
