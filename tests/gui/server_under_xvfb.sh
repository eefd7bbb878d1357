#!/usr/bin/env bash
# The real program on a PostgreSQL server, on a virtual X display: the first start is given the server's
# connection line instead of a file, logs in, opens the equipment search with Ctrl+H, opens a record from
# the list, edits and saves its 备注, and the value and its log row are then read back from the server
# with vexholm-admin sql. Screenshots go to SCREENSHOT_FOLDER.
# Usage: server_under_xvfb.sh VEXHOLM VEXHOLM_ADMIN SCREENSHOT_FOLDER
# Exit 77 (skipped) when VX_TEST_PG names no server (./test starts one).
set -euo pipefail

prog=$1 admin=$2 shots=$3
if [ -z "${VX_TEST_PG:-}" ]; then
    echo "SKIP: VX_TEST_PG is not set: no PostgreSQL server to run against (./test starts one)"
    exit 77
fi
# shellcheck source=tests/gui/xvfb_common.sh
. "$(dirname "$0")/xvfb_common.sh"
vx_under_xvfb "$@"

mkdir -p "$shots"
shots=$(cd "$shots" && pwd)
work=$(mktemp -d)
schema="vx_gui_$$"
pid=
psql=/usr/lib/postgresql/15/bin/psql # as scripts/test-postgres.sh uses it
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
    "$psql" "$VX_TEST_PG" -qc "DROP SCHEMA IF EXISTS $schema CASCADE" >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT

# A database of its own on the server: a schema, reached through libpq's PGOPTIONS by the program and by
# vexholm-admin alike, so that the line each desktop is given is the server's own.
"$psql" "$VX_TEST_PG" -qc "CREATE SCHEMA $schema" >/dev/null
export PGOPTIONS="-csearch_path=$schema,public"
server=$VX_TEST_PG
cp "$prog" "$work/vexholm"
printf 'Geheim-42\n' >"$work/password"
"$admin" init "$server" --demo --rows 300 --admin admin --password-file "$work/password" >/dev/null
sql() { "$admin" sql "$server" "$@"; }

export QT_QPA_PLATFORM=xcb LC_ALL=C.UTF-8 XDG_CONFIG_HOME="$work/config"
settings="$XDG_CONFIG_HOME/Vexholm/UserDefault.ini"
unset QT_QPA_PLATFORMTHEME || true
"$work/vexholm" >"$work/out.log" 2>&1 &
pid=$!

# The first start asks where the database is: the server's connection line.
ask=$(window '^Vexholm$') || fail "no question for the database's place"
focus "$ask"
settle
xdotool key ctrl+a
xdotool type --delay 10 "$server"
xdotool key Return
login=$(window '^Vexholm用户登陆$') || fail "no login window (output: $(cat "$work/out.log"))"
grep -q "^DataBaseFilePath=.*dbname" "$settings" || fail "the server's line was not remembered"
focus "$login"
settle
xdotool type --delay 30 admin
xdotool key Tab
xdotool type --delay 30 'Geheim-42'
xdotool key Return

# The demo data has scrap dates due: the question first (No), then the main window with the reminders.
window '^Vexholm$' >/dev/null || fail "no scrap question"
settle
xdotool key n
settle
main=$(window '^Vexholm') || fail "no main window"
focus "$main"
settle
import -window root "$shots/server-main.png"

# Ctrl+H: 装备信息查找, the whole list read from the server, filling the frame.
xdotool key ctrl+h
for _ in $(seq 1 100); do
    xdotool getwindowname "$main" | grep -q '装备信息查找' && break
    sleep 0.1
done
xdotool getwindowname "$main" | grep -q '装备信息查找' || fail "Ctrl+H opened no search (title: $(xdotool getwindowname "$main"))"
settle 1.5
import -window root "$shots/server-search.png"

# A double click on the first row's name opens that record in the equipment form.
xdotool mousemove --window "$main" 200 113 click --repeat 2 --delay 80 1
for _ in $(seq 1 100); do
    xdotool getwindowname "$main" | grep -q '装备信息录入' && break
    sleep 0.1
done
xdotool getwindowname "$main" | grep -q '装备信息录入' || fail "the double click opened no record (title: $(xdotool getwindowname "$main"))"
settle 1.5
import -window root "$shots/server-record.png"

# 编辑, a new 备注 typed over the old one, 保存 (the form's buttons and the remark box, where the form lays
# them out in the frame of this display). The remark is typed in ASCII: xdotool types Chinese by remapping a
# spare key for each character, which drops characters on a busy machine.
remark="remark on the server $schema"
xdotool mousemove --window "$main" 84 419 click 1
settle
xdotool mousemove --window "$main" 815 371 click 1
xdotool key ctrl+a
xdotool type --delay 20 "$remark"
settle
xdotool mousemove --window "$main" 196 419 click 1
settle 1.5
import -window root "$shots/server-saved.png"
xdotool search --onlyvisible --name '^Vexholm$' 2>/dev/null | grep -vx "$main" >/dev/null &&
    fail "the save was answered with a message"

# On the server: the record holds the new remark, and its log row says the same.
[ "$(sql "select ID from tblEquip where 备注 = ?" "$remark" | tail -n +2)" = 1 ] ||
    fail "the server's record 1 does not hold the remark: $(sql "select ID, 备注 from tblEquip where ID = 1")"
[ "$(sql "select count(*) from tblLog where 装备ID = '1' and 备注 = ? and istime is not null" "$remark" | tail -1)" = 1 ] ||
    fail "no log row of the save on the server: $(sql "select 装备ID, 备注, istime from tblLog order by ID desc limit 3")"
echo "PASS: logged in on the server, Ctrl+H, record 1 opened, 备注 saved and logged there; screenshots in $shots"
