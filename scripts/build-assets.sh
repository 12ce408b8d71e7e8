#!/usr/bin/env bash
# Builds the web-view assets into a folder beside the executable, from our own
# sources in assets/ and the pinned npm packages. Nothing is fetched.
#   build-assets.sh static   SRC_ROOT OUT   stylesheets, scripts, logo, fonts (the boot page
#                                           is written by the kestrune_boot_page tool)
#   build-assets.sh tailwind SRC_ROOT OUT   tailwind.css from the class names in src/
set -euo pipefail
mode="$1"
src="$2"
out="$3"
modules="$src/node_modules"
node_bin="${NODE:-node}"

if [ ! -d "$modules/prismjs" ] || [ ! -d "$modules/material-icons" ] || [ ! -d "$modules/material-symbols" ] ||
   [ ! -d "$modules/tailwindcss" ]; then
  echo "build-assets: $modules lacks prismjs, material-icons, material-symbols or tailwindcss: run scripts/install-deps.sh" >&2
  exit 1
fi

case "$mode" in
  static)
    mkdir -p "$out/ui" "$out/prism" "$out/material-icons"
    cp "$src/assets/main.css" "$src/assets/code-editor.js" "$src/assets/avatar.svg" "$out/"
    cp "$src/assets/ui/runtime.js" "$src/assets/ui/chart-capture.js" "$out/ui/"
    rsvg-convert -w 128 -h 128 "$src/assets/kestrune.svg" -o "$out/kestrune.png"
    "$node_bin" "$src/tools/assets/build_prism.js" "$modules" "$out/prism/prism-bundle.min.js" \
      markup css clike javascript python json bash powershell sql markdown yaml rust cpp toml
    cp "$modules/prismjs/themes/prism-tomorrow.min.css" "$out/prism/"
    cp "$modules/material-icons/iconfont/material-icons.woff2" "$modules/material-icons/iconfont/material-icons.woff" \
      "$out/material-icons/"
    cp "$modules/material-icons/iconfont/filled.css" "$out/material-icons/material-icons.css"
    # The few glyphs the Icons font lacks come from the Symbols font.
    mkdir -p "$out/material-symbols"
    cp "$modules/material-symbols/material-symbols-outlined.woff2" "$out/material-symbols/"
    cp "$modules/material-symbols/outlined.css" "$out/material-symbols/material-symbols.css"
    ;;
  tailwind)
    mkdir -p "$out"
    # The CLI chats on stderr ("Rebuilding...", "Done in"); show it only on failure.
    if ! BROWSERSLIST_IGNORE_OLD_DATA=1 "$node_bin" "$modules/tailwindcss/lib/cli.js" \
        -c "$src/assets/tailwind.config.js" -i "$src/assets/tailwind.input.css" -o "$out/tailwind.css.tmp" \
        --minify 2>"$out/tailwind.log"; then
      cat "$out/tailwind.log" >&2
      exit 1
    fi
    rm -f "$out/tailwind.log"
    mv "$out/tailwind.css.tmp" "$out/tailwind.css"
    ;;
  *)
    echo "build-assets: unknown mode $mode" >&2
    exit 2
    ;;
esac
