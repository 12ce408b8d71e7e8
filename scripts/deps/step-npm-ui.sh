#!/usr/bin/env bash
# npm packages of the UI runtime's browser tests (tools/ui-e2e). Skips the
# install when node_modules was installed from the same manifest and lock file.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
dir="$root/tools/ui-e2e"
stamp="$dir/node_modules/.kestrune-stamp"
want="$(cat "$dir/package.json" "$dir/package-lock.json" | sha256sum | cut -d' ' -f1)"
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ]; then
  exit 0
fi
cd "$dir"
npm install --no-audit --no-fund --loglevel=error
echo "$want" > "$stamp"
