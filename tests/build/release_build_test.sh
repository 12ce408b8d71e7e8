#!/usr/bin/env bash
# What a packager types, `cmake -DCMAKE_BUILD_TYPE=Release`: warnings are no
# errors there, and the file g++ 12 once flagged with a false -Wrestrict at
# -O3 compiles clean even with -Werror added.
set -euo pipefail
src="$1"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
cmake -S "$src" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRUNE_BUILD_TESTS=OFF \
  -DKESTRUNE_BUILD_BENCHMARKS=OFF >"$out/configure.log" 2>&1 || { cat "$out/configure.log"; exit 1; }
if grep -q -- "-Werror" "$out/compile_commands.json"; then
  echo "a Release build treats warnings as errors"
  exit 1
fi
cmd=$(python3 - "$out/compile_commands.json" <<'PY'
import json, sys
for entry in json.load(open(sys.argv[1])):
    if entry["file"].endswith("/tool_args.cc"):
        print(entry["command"].replace("/usr/bin/ccache ", ""))
        break
PY
)
[ -n "$cmd" ] || { echo "tool_args.cc is not in the Release build"; exit 1; }
cmd=$(echo "$cmd" | sed -e "s| -o [^ ]*| -o $out/tool_args.o|" -e 's| -MD -MT [^ ]* -MF [^ ]*||')
cd "$out"
eval "$cmd -Werror"
echo "Release build: no -Werror; tool_args.cc compiles clean at -O3"
