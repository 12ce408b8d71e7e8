#!/usr/bin/env bash
# Runs every fuzz target for SECONDS each (default 60) in a clang build with
# libFuzzer, AddressSanitizer and UBSan (build-fuzz/). Not part of CI: CI
# replays the corpora (tests/reliability). The seeds in fuzz/corpus/ are not
# changed; each run's growing corpus and any crash files stay in build-fuzz/.
# A target that crashes is reported and the script ends non-zero; copy the
# crash file into fuzz/corpus/<target>/ once the bug is fixed.
# Usage: scripts/fuzz.sh [SECONDS] [TARGET...]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
seconds="${1:-60}"
shift || true
out=build-fuzz

bash scripts/install-deps.sh
if [ ! -f "$out/build.ninja" ]; then
  cmake -S . -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DKESTRUNE_FUZZ=ON -DKESTRUNE_BUILD_TESTS=OFF -DKESTRUNE_BUILD_BENCHMARKS=OFF
fi
mapfile -t targets < <(ls fuzz/corpus)
[ "$#" -gt 0 ] && targets=("$@")
ninja -C "$out" -j "${FUZZ_JOBS:-6}" "${targets[@]/#/fuzz_}"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
failed=()
printf '%-20s %8s %12s %10s %s\n' target seconds executions corpus result
for t in "${targets[@]}"; do
  work="$out/corpus/$t"
  artifacts="$out/artifacts/$t/"
  mkdir -p "$work" "$artifacts"
  log="$out/fuzz-$t.log"
  rc=0
  # -close_fd_mask=1: the parsers' progress lines on stdout would slow the run.
  "$out/fuzz/fuzz_$t" "$work" "fuzz/corpus/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
    -max_len=65536 -close_fd_mask=1 -print_final_stats=1 -artifact_prefix="$artifacts" >"$log" 2>&1 || rc=$?
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  size=$(find "$work" -type f | wc -l)
  if [ "$rc" -eq 0 ]; then result=ok; else result="FAILED (see $log)"; failed+=("$t"); fi
  printf '%-20s %8s %12s %10s %s\n' "$t" "$seconds" "${execs:-?}" "$size" "$result"
done
if [ "${#failed[@]}" -gt 0 ]; then
  echo "fuzz: crashes or hangs in: ${failed[*]} (inputs under $out/artifacts/)"
  exit 1
fi
