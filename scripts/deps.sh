#!/usr/bin/env bash
# Installs the Debian packages the project needs and that are missing.
# Usage: scripts/deps.sh [build|test|bench]... ; as root it runs apt-get, otherwise it prints the line to run.
#        scripts/deps.sh --list [build|test|bench]... prints the packages of those groups, one a line, and
#        installs nothing (tests/build/deps_cover_requirements.sh checks them against what the build uses).
set -euo pipefail
# qt6-charts-dev does not pull in libqt6opengl6-dev, without which CMake cannot load Qt's Charts package.
build_pkgs=(cmake g++ make pkg-config qt6-base-dev qt6-base-dev-tools qt6-charts-dev libqt6opengl6-dev libgl-dev
            libsqlite3-dev libsodium-dev nettle-dev libicu-dev libxlsxwriter-dev mdbtools mdbtools-dev
            libzip-dev libuchardet-dev libpq-dev libqrencode-dev
            fonts-noto-cjk fonts-wqy-microhei qt6-translations-l10n qt6-qpa-plugins)
# postgresql-15: the private server the PostgreSQL tests run against.
# poppler-utils: the print tests read the PDF back (pages, text, embedded fonts).
test_pkgs=(postgresql-15 poppler-utils xvfb xauth x11-apps imagemagick xdotool unzip dpkg-dev file desktop-file-utils lintian clang-format-14)
# sqlite3: the shell the vexholm-admin sql figure is measured against.
bench_pkgs=(sqlite3)
list=0
want=("${build_pkgs[@]}")
for what in "$@"; do
    case "$what" in
        --list) list=1 ;;
        build) ;;
        test) want+=("${test_pkgs[@]}") ;;
        bench) want+=("${bench_pkgs[@]}") ;;
        *) echo "usage: scripts/deps.sh [--list] [build|test|bench]..." >&2; exit 2 ;;
    esac
done
if [ "$list" -eq 1 ]; then
    printf '%s\n' "${want[@]}"
    exit 0
fi
missing=()
for p in "${want[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -eq 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
    echo "Missing Debian packages. Run this once, then start again:"
    echo "  sudo apt-get install -y ${missing[*]}"
    exit 1
fi
