#!/usr/bin/env bash
# Installs every Debian and npm package that the build and the tests need.
# Idempotent: packages already present are not fetched again, and apt's lists
# are refreshed only when something is missing.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

# Every list under scripts/deps/apt-*.txt, one package a line, '#' starts a comment.
mapfile -t wanted < <(cat scripts/deps/apt-*.txt | sed -e 's/#.*//' -e 's/[[:space:]]//g' | grep -v '^$' | sort -u)

missing=()
for pkg in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$pkg")
done

if [ "${#missing[@]}" -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Extra steps of single areas (unpacked libraries, npm assets) live beside the lists.
for step in scripts/deps/step-*.sh; do
  [ -e "$step" ] || continue
  bash "$step"
done
