#!/usr/bin/env bash
# npm packages pinned in package.json + package-lock.json (the ECharts script
# that the chart renderer runs). Installed with `npm ci` when node_modules is
# missing or was installed from another lock file.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$root"
stamp="node_modules/.kestrune-lock.sha256"
want="$(sha256sum package-lock.json | cut -d' ' -f1)"
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ]; then
  exit 0
fi
echo "step-npm: npm ci"
npm ci --no-audit --no-fund --loglevel=error
echo "$want" > "$stamp"
