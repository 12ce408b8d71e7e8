#!/usr/bin/env bash
# Fails naming every source file that clang-format (the repository's
# .clang-format) would change. Format a file with `clang-format -i FILE`;
# hand-aligned tables sit between `// clang-format off` and `// clang-format on`.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
find src tests bench \( -name '*.cc' -o -name '*.h' \) -print0 | sort -z |
  xargs -0 -P "$(nproc)" -n 25 clang-format --dry-run -Werror
