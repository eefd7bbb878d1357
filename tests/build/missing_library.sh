#!/usr/bin/env bash
# Configuring without any one of the libraries the build needs stops with the library's name, instead of
# building a program that silently lacks a feature: each Qt component and each pkg-config module that
# CMakeLists.txt asks for, one at a time; and a layer's folder without its sources stops it the same way.
# Usage: tests/build/missing_library.sh SOURCE_DIR
set -euo pipefail
src=$(cd "$1" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "missing_library: $*" >&2; exit 1; }

# expect_refusal NAME SAYS OUTPUT_NAME CMAKE_ARGS...: configuring without NAME fails, and its output holds
# SAYS (the text that names it).
expect_refusal() {
    local name=$1 says=$2 dir=$scratch/build-$3
    shift 3
    local out
    if out=$(cmake -S "$src" -B "$dir" "$@" 2>&1); then
        fail "configuring without $name succeeded"
    fi
    grep -qF -- "$says" <<<"$out" || { echo "$out" >&2; fail "the failure does not name $name"; }
    echo "without $name: refused, naming it"
}

# The table of what must be required, read from CMakeLists.txt itself, so that a library added there is
# covered here too; the fixed lists below make sure that none is dropped from it unnoticed.
components=$(sed -n 's/^find_package(Qt6 REQUIRED COMPONENTS \(.*\))/\1/p' "$src/CMakeLists.txt")
modules=$(sed -n 's/^pkg_check_modules([A-Z0-9_]* REQUIRED IMPORTED_TARGET \(.*\))/\1/p' "$src/CMakeLists.txt" |
    tr '\n' ' ')
for c in Core Gui Widgets Charts PrintSupport Test; do
    grep -qw -- "$c" <<<"$components" || fail "CMakeLists.txt no longer requires Qt's $c"
done
for m in sqlite3 libsodium nettle icu-i18n icu-uc xlsxwriter libmdb libzip uchardet libpq libqrencode; do
    grep -qw -- "$m" <<<"$modules" || fail "CMakeLists.txt no longer requires the pkg-config module $m"
done

# Qt: the component's package cannot be found.
for c in $components; do
    expect_refusal "Qt $c" "required Qt component \"$c\"" "qt-$c" "-DCMAKE_DISABLE_FIND_PACKAGE_Qt6$c=ON"
done

# pkg-config finds every module but one (it says "Package 'x', required by ..., not found" or "No package
# 'x' found").
IFS=: read -r -a pcdirs <<<"$(pkg-config --variable pc_path pkg-config)"
for lib in $modules; do
    pcdir=$scratch/pc-$lib
    mkdir -p "$pcdir"
    for d in "${pcdirs[@]}"; do
        [ -d "$d" ] || continue
        for pc in "$d"/*.pc; do
            [ -e "$pc" ] && [ "$(basename "$pc" .pc)" != "$lib" ] && ln -sf "$pc" "$pcdir/"
        done
    done
    PKG_CONFIG_LIBDIR=$pcdir expect_refusal "$lib" "ackage '$lib'" "$lib"
done

# A layer whose folder holds no sources is refused too, instead of a program built without its windows.
copy=$scratch/source
mkdir -p "$copy"
tar -C "$src" --exclude='./build*' --exclude='./.git' --exclude='./bench/out' -cf - . | tar -C "$copy" -xf -
rm "$copy"/src/reference/*.cpp
src=$copy expect_refusal "the reference layer's sources" "vx_reference: no source files" "no-reference"
