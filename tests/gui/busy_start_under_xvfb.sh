#!/usr/bin/env bash
# The start-up after the login on a busy database, in the real program on a virtual display: 200 000 demo
# rows, many of them at their scrap date and many reminders due. The scrap question is answered 是, so the
# scrap list (read with its progress box) and then the 提醒 window open while the start-up goes on; the
# program must stay up with both windows open. A screenshot goes to SCREENSHOT_FOLDER.
# Usage: busy_start_under_xvfb.sh VEXHOLM VEXHOLM_ADMIN SCREENSHOT_FOLDER [ROWS]
set -euo pipefail

prog=$1 admin=$2 shots=$3 rows=${4:-200000}

# shellcheck source=tests/gui/xvfb_common.sh
. "$(dirname "$0")/xvfb_common.sh"
vx_under_xvfb "$@"

mkdir -p "$shots"
shots=$(cd "$shots" && pwd)
work=$(mktemp -d)
pid=
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    import -window root "$shots/busy-start-failed.png" 2>/dev/null || true
    exit 1
}
# Fails when the program has ended, naming how.
alive() {
    kill -0 "$pid" 2>/dev/null && return 0
    local rc=0
    wait "$pid" || rc=$?
    pid=
    [ "$rc" -gt 128 ] && fail "the program died $1 (signal $((rc - 128)))"
    fail "the program ended $1 (exit code $rc)"
}

cp "$prog" "$work/vexholm"
printf 'Geheim-42\n' >"$work/password"
"$admin" init "$work/Data.mdb" --demo --rows "$rows" --admin admin --password-file "$work/password" >/dev/null

# Waits until a visible window whose title matches $1 exists, and prints its id.
window() {
    local id
    for _ in $(seq 1 300); do
        alive "waiting for a window named $1"
        id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | tail -1 || true)
        if [ -n "$id" ]; then
            echo "$id"
            return 0
        fi
        sleep 0.1
    done
    return 1
}

export QT_QPA_PLATFORM=xcb LC_ALL=C.UTF-8 XDG_CONFIG_HOME="$work/config"
unset QT_QPA_PLATFORMTHEME || true
"$work/vexholm" >"$work/out.log" 2>&1 &
pid=$!

login=$(window '^Vexholm用户登陆$') || fail "no login window"
xdotool windowfocus --sync "$login" 2>/dev/null || true
sleep 0.6
xdotool type --delay 30 admin
xdotool key Tab
xdotool type --delay 30 'Geheim-42'
xdotool key Return

# The scrap question: its box is the newest window named Vexholm (the main window behind it has the same
# name). 是 opens the scrap list.
question=$(window '^Vexholm$') || fail "no scrap question"
for _ in $(seq 1 50); do
    [ "$(xdotool search --onlyvisible --name '^Vexholm$' 2>/dev/null | wc -l)" -ge 2 ] && break
    sleep 0.1
done
question=$(xdotool search --onlyvisible --name '^Vexholm$' | tail -1)
sleep 0.6
xdotool windowfocus --sync "$question" 2>/dev/null || true
xdotool key y

# The main window's title names its active child: the scrap list, then the reminders that follow it.
window '^Vexholm - \[提醒\]$' >/dev/null || fail "the 提醒 window did not open after the scrap list"
main=$(xdotool search --onlyvisible --name '^Vexholm - ' | head -1)
sleep 2
alive "after the reminders opened"
# No window hands the focus over after the login: the main window has taken it itself.
[ "$(xdotool getwindowfocus 2>/dev/null || true)" = "$main" ] || fail "the main window does not have the focus"
# Both windows are open: the next window (Ctrl+F6) is the scrap list.
xdotool windowfocus --sync "$main" 2>/dev/null || true
xdotool key ctrl+F6
window '^Vexholm - \[时间报废报警\]$' >/dev/null || fail "the scrap list is not open beside the reminders"
sleep 1
alive "after moving between the windows"
import -window root "$shots/busy-start.png"
echo "PASS: the program stays up with the scrap list and the reminders open ($rows rows)"
