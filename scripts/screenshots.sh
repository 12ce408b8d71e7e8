#!/usr/bin/env bash
# Screenshots of seeded screens in the real window, for a developer to look
# at; nothing is judged, so they are not part of the test suite. Each
# producer starts the program under its own Xvfb (1280x800) on a seeded
# database; the fake model server takes 127.0.0.1:11434, so no other model
# server may hold that port meanwhile.
#
#   scripts/screenshots.sh [FOLDER]   the PNGs go to FOLDER (default
#                                     build/screenshots/developer)
#
# Producers: chat_screenshots (a chat workspace with a reply, its sources
# and chart, two open tabs and a failed run with its raw details).
# Uses the build in build/ (KESTRUNE_BUILD names another); builds only the
# producers, with KESTRUNE_JOBS jobs (default 4).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KESTRUNE_BUILD:-$root/build}"
out="$(realpath -m "${1:-$build/screenshots/developer}")"
producers=(chat_screenshots)

if [ ! -f "$build/build.ninja" ]; then
  echo "screenshots: no configured build in $build (run scripts/build.sh first)" >&2
  exit 1
fi
cmake --build "$build" -j "${KESTRUNE_JOBS:-4}" --target kestrune "${producers[@]}"
mkdir -p "$out"
status=0
for p in "${producers[@]}"; do
  bin="$(find "$build/tests" -type f -name "$p" -perm -u+x | head -n1)"
  KESTRUNE_KEEP_SCREENSHOTS="$out" KESTRUNE_SOURCE_DIR="$root" "$bin" || {
    echo "screenshots: $p did not finish" >&2
    status=1
  }
done
echo "screenshots: $(find "$out" -name '*.png' | wc -l) PNG file(s) in $out"
exit "$status"
