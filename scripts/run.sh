#!/usr/bin/env bash
# Sets up and builds, then runs Kestrune in the current folder with the given arguments.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/build.sh" >&2
exec "$root/build/src/main/kestrune" "$@"
