#!/usr/bin/env bash
# Sets up and builds, then runs every test through CTest.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/build.sh"
cd "$root/build"
# A test that fails is run once more before it counts as failed; a pass on
# the second run is still listed in the output, so flaky tests stay visible.
ctest --output-on-failure --parallel "$(nproc)" --repeat until-pass:2 "$@"
