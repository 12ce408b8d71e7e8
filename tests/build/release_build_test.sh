#!/usr/bin/env bash
# What a packager types, `cmake -DCMAKE_BUILD_TYPE=Release`: warnings are no
# errors there, and the files g++ 12 once flagged with a false -Wrestrict at
# -O3 (the integer readers) compile clean even with -Werror added.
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
cd "$out"
for file in src/tools/common/tool_args.cc src/core/text.cc; do
  cmd=$(python3 - "$out/compile_commands.json" "$src/$file" <<'PY'
import json, os, sys
want = os.path.realpath(sys.argv[2])
for entry in json.load(open(sys.argv[1])):
    if os.path.realpath(entry["file"]) == want:
        print(entry["command"].replace("/usr/bin/ccache ", ""))
        break
PY
)
  [ -n "$cmd" ] || { echo "$file is not in the Release build"; exit 1; }
  cmd=$(echo "$cmd" | sed -e "s| -o [^ ]*| -o $out/check.o|" -e 's| -MD -MT [^ ]* -MF [^ ]*||')
  eval "$cmd -Werror"
done
echo "Release build: no -Werror; the integer readers compile clean at -O3"
