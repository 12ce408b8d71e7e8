#!/usr/bin/env bash
# Builds everything with AddressSanitizer + UBSan (g++, build-asan/) and runs
# the whole test suite under it. Arguments go to ctest (e.g. -R Reliability).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/install-deps.sh
source scripts/build-flags.sh
if [ ! -f build-asan/build.ninja ] || ! grep -q '^KESTRUNE_WERROR:BOOL=ON' build-asan/CMakeCache.txt ||
  ! grep -qxF "CMAKE_CXX_FLAGS_RELWITHDEBINFO:STRING=$flags" build-asan/CMakeCache.txt; then
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRUNE_SANITIZE=ON -DKESTRUNE_WERROR=ON \
    -DKESTRUNE_BUILD_BENCHMARKS=OFF "-DCMAKE_C_FLAGS_RELWITHDEBINFO=$flags" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=$flags"
fi
cmake --build build-asan --parallel "${ASAN_JOBS:-$(nproc)}"
# Leaks are reported; the suite stops at the first sanitizer finding of a test.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$root/scripts/lsan.supp:print_suppressions=0}"
cd build-asan
# As in scripts/test.sh: one rerun before a test counts as failed.
ctest --output-on-failure --parallel "$(nproc)" --repeat until-pass:2 "$@"
