#!/usr/bin/env bash
# Fails with the list of C++ files that do not follow the committed .clang-format (clang-format 14).
# Usage: scripts/check-format.sh   (fix with: clang-format-14 -i FILE...)
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format-14 >/dev/null || { echo "check-format: clang-format-14 is missing (scripts/deps.sh test)" >&2; exit 1; }
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
else # a source tree without git history: every C++ file outside build folders
    mapfile -t files < <(find . -path ./build -prune -o -path './build-*' -prune -o \( -name '*.cpp' -o -name '*.h' \) -print | sed 's|^\./||' | sort)
fi
[ ${#files[@]} -gt 0 ] || { echo "check-format: no C++ files found" >&2; exit 1; }
# Files that are listed but gone (deleted and not yet committed) are not checked.
existing=()
for f in "${files[@]}"; do [ -f "$f" ] && existing+=("$f"); done
report=$(clang-format-14 --dry-run -Werror "${existing[@]}" 2>&1) && exit 0
mapfile -t bad < <(sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: .*/\1/p' <<<"$report" | sort -u)
if [ ${#bad[@]} -eq 0 ]; then # clang-format itself failed
    echo "$report" >&2
    exit 1
fi
echo "check-format: ${#bad[@]} file(s) do not follow .clang-format; run clang-format-14 -i on:" >&2
printf '  %s\n' "${bad[@]}" >&2
exit 1
