#!/usr/bin/env bash
# V8 for the chart renderer comes from Debian's libnode108 + libnode-dev.
# apt refuses to install them next to a Node.js that provides nodejs-legacy,
# so the two packages are downloaded and unpacked into .deps/libnode, which
# CMake's LIBNODE_PREFIX points at. Skipped when already unpacked.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
prefix="${LIBNODE_PREFIX:-$root/.deps/libnode}"
lib="$prefix/usr/lib/x86_64-linux-gnu/libnode.so.108"

if [ -f "$prefix/.unpacked" ] && [ -f "$prefix/usr/include/node/v8.h" ] && [ -f "$lib" ]; then
  exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
candidate() { apt-cache policy "$1" 2>/dev/null | sed -n 's/^ *Candidate: *//p'; }
version="$(candidate libnode108)"
if [ -z "$version" ] || [ "$version" = "(none)" ]; then
  "${sudo_cmd[@]}" apt-get update -qq
  version="$(candidate libnode108)"
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"   # apt downloads as _apt, which must reach the folder
cd "$work"
echo "step-libnode: unpacking libnode108 and libnode-dev $version into $prefix"
# Both packages come from one source package; take the same version of each.
apt-get download "libnode108=$version" "libnode-dev=$version" >/dev/null
rm -rf "$prefix"
mkdir -p "$prefix"
for deb in ./*.deb; do
  dpkg -x "$deb" "$prefix"
done
echo "$version" > "$prefix/.unpacked"
