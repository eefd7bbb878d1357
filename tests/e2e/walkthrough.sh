#!/usr/bin/env bash
# The end-to-end walk: a demo database with a super administrator and an ordinary user in a folder of its
# own, the walk driver beside it (the program finds Data.mdb beside itself), run on a virtual X display;
# afterwards the database itself must show what the walk did.
# Usage: walkthrough.sh WALKTHROUGH VEXHOLM_ADMIN SCREENSHOT_FOLDER
# Fails at once, naming the Debian package, when an X tool is missing (scripts/deps.sh test installs them).
set -euo pipefail

driver=$1 admin=$2 shots=$3

if ! command -v xvfb-run >/dev/null; then
    echo "FAIL: xvfb-run is not installed (scripts/deps.sh test installs it)" >&2
    exit 1
fi

fail() { echo "FAIL: $*" >&2; exit 1; }
mkdir -p "$shots"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cp "$driver" "$work/walkthrough"
printf 'Geheim-42\n' >"$work/password"
"$admin" init "$work/Data.mdb" --demo --rows 300 --admin admin --password-file "$work/password" >/dev/null
"$admin" useradd "$work/Data.mdb" clerk 3 --password-file "$work/password" >/dev/null

sql() { "$admin" sql "$work/Data.mdb" "$@"; }
log_rows_before=$(sql "select count(1) from tblLog" | tail -1)

export QT_QPA_PLATFORM=xcb LC_ALL=C.UTF-8 VX_SCREENSHOTS="$shots"
export XDG_CONFIG_HOME="$work/config" # the walk's settings stay in its own folder
unset QT_QPA_PLATFORMTHEME || true
xvfb-run -a -s "-screen 0 1280x1024x24" "$work/walkthrough" -maxwarnings 0 ||
    fail "the walk through the program failed (see above)"

# What the walk changed, read back from the file with the admin tool.
fact() { sed -n "s/^$1=//p" "$work/walk.facts"; }
id=$(fact id) number=$(fact number) backup=$(fact backup)
[ -n "$id" ] && [ -n "$number" ] || fail "the walk left no facts"

row=$(sql "select 装备状态, 维修经费, 维修日期 from tblEquip where ID = ?" "$id" | tail -1)
case "$row" in
    维修$'\t'1234*$'\t'2026-03-15*) ;;
    *) fail "equipment $id reads '$row', not in repair for 1234 since 2026-03-15" ;;
esac
first=$(sql "select 装备ID, 装备状态, 维修经费 from tblLog order by istime desc, ID desc" | sed -n 2p)
case "$first" in
    "$number"$'\t'维修$'\t'1234*) ;;
    *) fail "the newest log row reads '$first', not the change of $number" ;;
esac
log_rows_after=$(sql "select count(1) from tblLog" | tail -1)
# The repair, and the save of the same record without a change after coming back to it.
[ "$log_rows_after" -eq $((log_rows_before + 2)) ] || fail "$log_rows_before log rows became $log_rows_after"
[ -s "$work/$backup" ] || fail "no backup file $backup"
"$admin" check "$work/$backup" >/dev/null || fail "the backup $backup is not a sound database"

echo "PASS: walked from the login to the log and back; screenshots in $shots"
