#!/usr/bin/env bash
# Configuring without one of the libraries a feature needs (Qt Charts, libxlsxwriter, libmdb, libqrencode) stops with
# the library's name, instead of building a program that silently lacks the chart, export or import.
# Usage: tests/build/missing_library.sh SOURCE_DIR
set -euo pipefail
src=$(cd "$1" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "missing_library: $*" >&2; exit 1; }

# expect_refusal NAME OUTPUT_NAME CMAKE_ARGS...: the configuration fails and its output names NAME.
expect_refusal() {
    local name=$1 dir=$scratch/build-$2
    shift 2
    local out
    if out=$(cmake -S "$src" -B "$dir" "$@" 2>&1); then
        fail "configuring without $name succeeded"
    fi
    grep -q -- "$name" <<<"$out" || { echo "$out" >&2; fail "the failure does not name $name"; }
    echo "without $name: refused, naming it"
}

expect_refusal Charts charts -DCMAKE_DISABLE_FIND_PACKAGE_Qt6Charts=ON

# pkg-config finds every module but one.
for lib in xlsxwriter libmdb libqrencode; do
    pcdir=$scratch/pc-$lib
    mkdir -p "$pcdir"
    IFS=: read -r -a dirs <<<"$(pkg-config --variable pc_path pkg-config)"
    for d in "${dirs[@]}"; do
        [ -d "$d" ] || continue
        for pc in "$d"/*.pc; do
            [ -e "$pc" ] && [ "$(basename "$pc" .pc)" != "$lib" ] && ln -sf "$pc" "$pcdir/"
        done
    done
    PKG_CONFIG_LIBDIR=$pcdir expect_refusal "$lib" "$lib"
done
