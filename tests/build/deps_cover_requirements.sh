#!/usr/bin/env bash
# What this machine's configured build found and what the tests and benchmarks run must all come with the
# Debian packages scripts/deps.sh installs (build, test and bench), listed there or pulled in by a listed
# one: every CMake package, library and program the configuration recorded, every pkg-config module
# CMakeLists.txt asks for, the programs the test scripts and benchmarks start, PostgreSQL 15, the faces the
# program prints with and the parts of Qt it loads at run time. A file from a package missing there builds
# and passes here and leaves a fresh machine without the feature.
# Usage: tests/build/deps_cover_requirements.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
fail() { echo "deps_cover_requirements: $*" >&2; exit 1; }
command -v dpkg-query >/dev/null || fail "dpkg-query is missing: this check needs a Debian system"
[ -f "$build/CMakeCache.txt" ] || fail "$build is not a configured build folder"

mapfile -t listed < <("$src/scripts/deps.sh" --list build test bench)
[ ${#listed[@]} -gt 0 ] || fail "scripts/deps.sh --list printed no package"

# What a fresh machine holds after deps.sh: the essential packages, the listed ones, and what they depend
# on (Depends and Pre-Depends; of alternatives the first one installed here, as apt picks the first;
# a virtual package through the installed packages that provide it).
fresh=$(dpkg-query -W -f='${db:Status-Abbrev}\t${Package}\t${Essential}\t${Provides}\t${Depends}, ${Pre-Depends}\n' |
    awk -F'\t' -v roots="${listed[*]}" '
    function bare(n) { sub(/^[ \t]+/, "", n); sub(/[ \t(:].*$/, "", n); return n }
    $1 ~ /^ii/ {
        installed[$2] = 1
        deps[$2] = $5
        if ($3 == "yes") queue[++q] = $2
        n = split($4, pv, ",")
        for (i = 1; i <= n; i++) { p = bare(pv[i]); if (p != "") providers[p] = providers[p] " " $2 }
    }
    END {
        n = split(roots, r, " ")
        for (i = 1; i <= n; i++) queue[++q] = r[i]
        while (h < q) {
            p = queue[++h]
            if (p in seen || !(p in installed)) continue
            seen[p] = 1
            print p
            m = split(deps[p], d, ",")
            for (i = 1; i <= m; i++) {
                k = split(d[i], alt, "|")
                for (j = 1; j <= k; j++) {
                    a = bare(alt[j])
                    if (a == "") continue
                    if (a in installed) { queue[++q] = a; break }
                    if (a in providers) {
                        split(providers[a], pp, " ")
                        for (x in pp) queue[++q] = pp[x]
                        break
                    }
                }
            }
        }
    }')
for p in "${listed[@]}"; do
    grep -qxF "$p" <<<"$fresh" || fail "scripts/deps.sh lists $p, which is not installed here"
done

checked=0
# need FILE WHY: FILE must belong to a package of the fresh machine.
need() {
    local file=$1 why=$2 owner="" p
    for p in "$file" "$(readlink -f "$file")" "/usr$file" "${file#/usr}"; do
        [ -n "$p" ] || continue
        owner=$(dpkg -S "$p" 2>/dev/null | head -1 | cut -d: -f1) || true
        [ -n "$owner" ] && break
    done
    [ -n "$owner" ] || fail "$why: no Debian package owns $file"
    owner=${owner%%,*}
    grep -qxF "$owner" <<<"$fresh" ||
        fail "$why: $file comes from $owner, which scripts/deps.sh neither lists nor pulls in"
    checked=$((checked + 1))
}

# The CMake packages the configuration loaded (by their configuration file), the programs it runs and the
# libraries its pkg-config modules resolved to. Optional finds inside those packages (a library Qt's
# FindOpenGL looks for and our programs never link) are left to the link lines below.
while IFS='=' read -r key value; do
    name=${key%%:*}
    [[ "$value" == /* ]] && [ -e "$value" ] || continue
    [[ "$value" == "$src"* || "$value" == "$build"* ]] && continue
    case "$name" in
        CMAKE_INSTALL_*) ;;
        *_DIR)
            package=${name%_DIR}
            for config in "$value/${package}Config.cmake" "$value/${package,,}-config.cmake"; do
                [ -f "$config" ] && need "$config" "CMake's package $package"
            done
            ;;
        CMAKE_* | VX_* | PKG_CONFIG_* | pkgcfg_lib_*) need "$value" "CMake's $name" ;;
    esac
done < <(grep -E '^[A-Za-z0-9_.+-]+:(PATH|FILEPATH)=' "$build/CMakeCache.txt")

# Every library a program, test or benchmark of the build links by path.
while IFS= read -r lib; do
    [[ "$lib" == "$src"* || "$lib" == "$build"* ]] && continue
    [ -e "$lib" ] && need "$lib" "linked by the build"
done < <(find "$build" -name link.txt -path '*CMakeFiles*' -exec grep -ohE '/[^ ]+\.(so(\.[0-9.]+)?|a)\b' {} + |
    sort -u)

# Every pkg-config module the build asks for.
for module in $(sed -n 's/^pkg_check_modules([A-Z0-9_]* REQUIRED IMPORTED_TARGET \(.*\))/\1/p' "$src/CMakeLists.txt"); do
    dir=$(pkg-config --variable=pcfiledir "$module") || fail "pkg-config knows no module $module"
    need "$dir/$module.pc" "pkg-config module $module"
done

# Programs the tests, the package check and the benchmarks start (by name on the PATH).
#      program                why
tools=(xvfb-run             "the programs under Xvfb"
       xauth                "xvfb-run"
       xdotool              "the programs under Xvfb"
       import               "screenshots of the programs under Xvfb"
       pdftotext            "the print tests"
       pdfinfo              "the print tests"
       pdffonts             "the print tests"
       mdb-export           "the Access import tests and benchmark"
       mdb-schema           "the Access import tests"
       unzip                "the export tests"
       dpkg-deb             "packaging/check-deb.sh"
       lintian              "packaging/check-deb.sh"
       desktop-file-validate "packaging/check-deb.sh"
       readelf              "packaging/check-deb.sh"
       cpack                "packaging/check-deb.sh"
       clang-format-14      "scripts/check-format.sh"
       sqlite3              "the vexholm-admin sql benchmark")
for ((i = 0; i < ${#tools[@]}; i += 2)); do
    path=$(command -v "${tools[i]}") || fail "${tools[i+1]}: ${tools[i]} is not installed"
    need "$path" "${tools[i+1]} (${tools[i]})"
done

# The private server of the PostgreSQL tests (scripts/test-postgres.sh).
for program in initdb pg_ctl; do
    need /usr/lib/postgresql/15/bin/$program "scripts/test-postgres.sh ($program)"
done
need "$(command -v psql)" "scripts/test-postgres.sh (psql)"

# The faces printed lists and labels are drawn in, and the Chinese interface's faces.
for face in "WenQuanYi Micro Hei" "Noto Sans CJK SC"; do
    file=$(fc-list ":family=$face" file | head -1 | sed 's/: *$//')
    [ -n "$file" ] || fail "the face $face is not installed"
    need "$file" "the face $face"
done

# Qt's parts read at run time: the platform plugins and the Chinese translation of Qt's own texts.
plugins=$(qtpaths6 --query QT_INSTALL_PLUGINS)
translations=$(qtpaths6 --query QT_INSTALL_TRANSLATIONS)
need "$plugins/platforms/libqxcb.so" "the program on an X display"
need "$plugins/platforms/libqoffscreen.so" "the tests (offscreen)"
need "$translations/qtbase_zh_CN.qm" "Qt's own texts in Chinese"

echo "deps_cover_requirements: $checked files, each from a package scripts/deps.sh installs"
