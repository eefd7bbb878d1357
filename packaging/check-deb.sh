#!/usr/bin/env bash
# Builds the Debian package from a built tree, unpacks it into a scratch folder and checks what a user
# would get: the programs run from there on the system's libraries, the desktop entry, the icon, the
# copyright file, the changelog and the manual pages are in place, every library the programs load
# directly comes from a package the .deb depends on, and lintian finds no error.
# Usage: packaging/check-deb.sh [BUILD_DIR]   (default: build)
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
out="$build/packages"
fail() { echo "check-deb: $*" >&2; exit 1; }

rm -rf "$out"
if ! log=$(cpack --config "$build/CPackConfig.cmake" -B "$out" 2>&1); then
    echo "$log" >&2
    fail "cpack failed"
fi
shopt -s nullglob
debs=("$out"/vexholm_*.deb)
[ ${#debs[@]} -eq 1 ] || fail "expected one vexholm_*.deb in $out, found ${#debs[@]}"
deb=${debs[0]}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
dpkg-deb -x "$deb" "$scratch"

echo "== $(basename "$deb")"
dpkg-deb -I "$deb"
echo "== files"
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print "  " $NF}'

for f in usr/bin/vexholm usr/bin/vexholm-admin; do
    [ -x "$scratch/$f" ] || fail "$f missing or not executable"
done
for f in usr/share/applications/vexholm.desktop usr/share/icons/hicolor/scalable/apps/vexholm.svg \
    usr/share/doc/vexholm/copyright usr/share/vexholm/help/index.html; do
    [ -s "$scratch/$f" ] || fail "$f missing"
done
for f in usr/share/doc/vexholm/changelog.gz usr/share/man/man1/vexholm.1.gz usr/share/man/man1/vexholm-admin.1.gz; do
    [ -s "$scratch/$f" ] || fail "$f missing"
    gzip -t "$scratch/$f" || fail "$f is no gzip file"
done

version=$(dpkg-deb -f "$deb" Version)
echo "== vexholm-admin --version (from the unpacked package)"
got=$(env -u LD_LIBRARY_PATH "$scratch/usr/bin/vexholm-admin" --version)
echo "$got"
[ "$got" = "vexholm-admin $version" ] || fail "version '$got' does not match the package version $version"

# An empty database made by the unpacked tool passes its own check.
printf 'Pass-Word-1\n' >"$scratch/password"
env -u LD_LIBRARY_PATH "$scratch/usr/bin/vexholm-admin" init "$scratch/Data.mdb" \
    --password-file "$scratch/password" >/dev/null || fail "vexholm-admin init failed"
[ "$(env -u LD_LIBRARY_PATH "$scratch/usr/bin/vexholm-admin" check "$scratch/Data.mdb")" = ok ] ||
    fail "vexholm-admin check of a new database did not say ok"

desktop="$scratch/usr/share/applications/vexholm.desktop"
for line in 'Type=Application' 'Exec=vexholm' 'Icon=vexholm' 'Categories=Office;' 'Name=Vexholm'; do
    grep -qxF "$line" "$desktop" || fail "desktop entry lacks '$line'"
done
command -v desktop-file-validate >/dev/null || fail "desktop-file-validate is missing (scripts/deps.sh test)"
desktop-file-validate "$desktop" || fail "desktop entry does not validate"

# Every directly needed library must belong to a package named in Depends. Libraries are looked up under
# the name ldd gives, its real path and its /usr form, since merged-/usr systems record either.
depends=$(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/(.*)//; s/[[:space:]]//g')
declare -A libOf=() # candidate path -> "binary library"
for bin in usr/bin/vexholm usr/bin/vexholm-admin; do
    resolved=$(env -u LD_LIBRARY_PATH ldd "$scratch/$bin")
    for lib in $(readelf -d "$scratch/$bin" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
        case "$lib" in ld-linux*) continue ;; esac # the loader, part of libc6
        path=$(awk -v l="$lib" '$1 == l && $2 == "=>" {print $3}' <<<"$resolved")
        [ -n "$path" ] && [ "$path" != "not" ] || fail "$bin: $lib not found on this system"
        for p in "$path" "$(readlink -f "$path")" "/usr$path"; do libOf[$p]="$bin $lib"; done
    done
done
declare -A owned=() # "binary library" -> owning package
while IFS= read -r line; do
    pkg=${line%%:*}
    file=${line#*: }
    [ -n "${libOf[$file]:-}" ] && owned[${libOf[$file]}]=$pkg
done < <(dpkg -S "${!libOf[@]}" 2>/dev/null || true)
for need in $(printf '%s\n' "${libOf[@]}" | sort -u | tr ' ' '|'); do
    need=${need/|/ }
    owner=${owned[$need]:-}
    [ -n "$owner" ] || fail "${need% *}: no Debian package owns ${need#* }"
    grep -qxF "$owner" <<<"$depends" || fail "${need% *} needs ${need#* } from $owner, which Depends does not name"
done
# Libraries the programs load only when they are first needed (libpq, at the first server connection:
# src/core/PqLibrary.cpp) are no NEEDED entry, yet their packages belong in Depends all the same.
for lib in libpq.so.5; do
    # awk reads to the end: leaving early would cut ldconfig's pipe, which pipefail counts as a failure.
    path=$(ldconfig -p | awk -v l="$lib" '$1 == l && path == "" {path = $NF} END {print path}')
    [ -n "$path" ] || fail "$lib, loaded at run time, not found on this system"
    owner=
    for p in "$path" "$(readlink -f "$path")" "/usr$path"; do
        owner=$(dpkg -S "$p" 2>/dev/null | sed -n '1s/:.*//p') && [ -n "$owner" ] && break
    done
    [ -n "$owner" ] || fail "no Debian package owns $lib ($path)"
    grep -qxF "$owner" <<<"$depends" || fail "$lib is loaded at run time from $owner, which Depends does not name"
done
# lintian exits with 2 when it finds an error; warnings are listed and allowed.
command -v lintian >/dev/null || fail "lintian is missing (scripts/deps.sh test)"
echo "== lintian"
status=0
report=$(lintian --fail-on error --tag-display-limit 0 "$deb" 2>&1) || status=$?
[ -n "$report" ] && echo "$report"
[ $status -eq 0 ] || fail "lintian reports errors (exit $status)"
echo "check-deb: ok"
