#!/usr/bin/env bash
# Mutation check of the safety code: applies each one-line mutation listed in
# scripts/mutants.txt in turn, rebuilds build/ incrementally, runs the test
# suite, and fails naming every mutation that the suite lets pass. Run it
# before closing a change to the gate, the sanitizer, file containment, the
# bridge, run status, ids, migrations or http.
#
#   scripts/mutants.sh            every mutation
#   scripts/mutants.sh bridge     only those whose description contains "bridge"
#
# The tests a mutation names are run first: a mutation they catch costs one
# short run. Otherwise the whole suite runs (under the shared suite lock, like
# any full run on a shared machine). The sources are restored after each
# mutation and on any exit.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
list="$root/scripts/mutants.txt"
build="${KESTRUNE_MUTANTS_BUILD:-$root/build}"
lock="${KESTRUNE_SUITE_LOCK:-/tmp/kestrune-suite.lock}"
jobs="${KESTRUNE_MUTANTS_JOBS:-4}"  # build jobs; the machine may be shared
only="${1:-}"

if [ ! -f "$build/build.ninja" ]; then
  source "$root/scripts/build-flags.sh"
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRUNE_WERROR=ON \
    "-DCMAKE_C_FLAGS_RELWITHDEBINFO=$flags" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=$flags" >/dev/null
fi

backup=""
mutated=""
restore() {
  if [ -n "$mutated" ] && [ -n "$backup" ] && [ -f "$backup" ]; then
    cp "$backup" "$mutated"  # a fresh time stamp: the build must see the file changed back
    rm -f "$backup"
  fi
  mutated=""
  backup=""
}
trap restore EXIT
trap 'restore; exit 130' INT TERM

# apply FILE ORIGINAL MUTATED: replaces the one occurrence, or fails.
apply() {
  python3 - "$1" "$2" "$3" <<'PY'
import sys
path, old, new = sys.argv[1], sys.argv[2], sys.argv[3]
text = open(path, encoding="utf-8").read()
n = text.count(old)
if n != 1:
    sys.exit(f"found {n} times instead of once")
open(path, "w", encoding="utf-8").write(text.replace(old, new))
PY
}

suite() {  # suite [ctest args...]: the tests, under the shared lock
  flock "$lock" ctest --test-dir "$build" --parallel 8 --timeout 300 --stop-on-failure "$@" >"$build/mutant-ctest.log" 2>&1
}

echo "mutants: building the unmutated tree"
cmake --build "$build" -j "$jobs" >/dev/null

survivors=()
broken=()
checked=0
while IFS=$'\t' read -r file original replacement what tests; do
  [[ -z "$file" || "$file" == \#* ]] && continue
  [[ -n "$only" && "$what" != *"$only"* ]] && continue
  checked=$((checked + 1))
  backup="$(mktemp)"
  cp -p "$file" "$backup"
  mutated="$file"
  if ! why=$(apply "$file" "$original" "$replacement" 2>&1); then
    echo "mutants: [$what] does not apply to $file: $why"
    broken+=("$what (does not apply: $why)")
    restore
    continue
  fi
  if ! cmake --build "$build" -j "$jobs" >"$build/mutant-build.log" 2>&1; then
    echo "mutants: [$what] does not build (see a better mutation): $(grep -m1 'error' "$build/mutant-build.log")"
    broken+=("$what (does not build)")
    restore
    continue
  fi
  verdict="survived"
  if [ -n "$tests" ] && ! suite -R "$tests"; then
    verdict="caught by: $(grep -m1 -oE '[0-9]+ - [^ ]+ \((Failed|Timeout|SEGFAULT|Subprocess aborted|Exception)' "$build/mutant-ctest.log" || echo 'its tests')"
  elif ! suite; then
    verdict="caught by the suite: $(grep -m1 -oE '[0-9]+ - [^ ]+ \((Failed|Timeout|SEGFAULT|Subprocess aborted|Exception)' "$build/mutant-ctest.log" || echo 'a test')"
  fi
  echo "mutants: [$what] $verdict"
  [ "$verdict" = "survived" ] && survivors+=("$what ($file)")
  restore
done <"$list"

echo "mutants: restoring the build"
cmake --build "$build" -j "$jobs" >/dev/null

if [ "$checked" -eq 0 ]; then
  echo "mutants: no mutation matches '$only'"
  exit 1
fi
status=0
if [ "${#broken[@]}" -gt 0 ]; then
  echo "mutants: FAILED: ${#broken[@]} mutation(s) of the list no longer fit the code:"
  printf '  %s\n' "${broken[@]}"
  status=1
fi
if [ "${#survivors[@]}" -gt 0 ]; then
  echo "mutants: FAILED: ${#survivors[@]} of $checked mutation(s) survived the test suite:"
  printf '  %s\n' "${survivors[@]}"
  status=1
fi
[ "$status" -eq 0 ] && echo "mutants: passed: all $checked mutation(s) were caught"
exit "$status"
