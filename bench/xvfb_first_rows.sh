#!/usr/bin/env bash
# The search window at a large size in the real program on a virtual display: log in, Ctrl+H, and
# screenshots 1 s after the keystroke and when the list is complete (the first rows must show at once,
# with "正在读取… N" and 取消 on the count line). The scrap question is answered 否 and the reminders at
# login are off for the account. Not part of ./test: it needs a large demo database.
# Usage: bench/xvfb_first_rows.sh VEXHOLM VEXHOLM_ADMIN SCREENSHOT_FOLDER [ROWS]
set -euo pipefail
prog=$1 admin=$2 shots=$3 rows=${4:-1000000}
if [ "${VX_INNER:-}" != 1 ]; then
    export VX_INNER=1
    exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi
fail() { echo "FAIL: $*" >&2; exit 1; }
mkdir -p "$shots"
work=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
cp "$prog" "$work/vexholm"
printf 'Geheim-42\n' >"$work/password"
"$admin" init "$work/Data.mdb" --demo --rows "$rows" --admin admin --password-file "$work/password" >/dev/null
window() {
    for _ in $(seq 1 300); do
        id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | tail -1 || true)
        [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 0.1
    done
    return 1
}
export QT_QPA_PLATFORM=xcb LC_ALL=C.UTF-8 XDG_CONFIG_HOME="$work/config"
# The reminders at login are off for this account (its choice in Preferences.ini, group named by the
# account's hex), so that no window reading some hundred thousand reminders stands in the way.
mkdir -p "$XDG_CONFIG_HOME/Vexholm"
printf '[user_%s]\nreminders\\atLogin=false\n' "$(printf admin | od -An -tx1 | tr -d ' \n')" \
    >"$XDG_CONFIG_HOME/Vexholm/Preferences.ini"
unset QT_QPA_PLATFORMTHEME || true
"$work/vexholm" >"$work/out.log" 2>&1 &
pid=$!
login=$(window '^Vexholm用户登陆$') || fail "no login window"
xdotool windowfocus --sync "$login" 2>/dev/null || true
sleep 0.6
xdotool key ctrl+a
xdotool type --delay 30 admin
xdotool key Tab
xdotool type --delay 30 'Geheim-42'
xdotool key Return
# The scrap question (demo data has items at their scrap date): its box is the newest of the two windows
# named Vexholm (the main window behind it has the same name). 否, and the box must be gone.
window '^Vexholm$' >/dev/null || fail "no main window (output: $(cat "$work/out.log"))"
for _ in $(seq 1 100); do
    [ "$(xdotool search --onlyvisible --name '^Vexholm$' 2>/dev/null | wc -l)" -ge 2 ] && break
    sleep 0.1
done
boxes=$(xdotool search --onlyvisible --name '^Vexholm$' 2>/dev/null | wc -l)
[ "$boxes" -ge 2 ] || fail "no scrap question"
question=$(xdotool search --onlyvisible --name '^Vexholm$' | tail -1)
main=$(xdotool search --onlyvisible --name '^Vexholm$' | head -1)
sleep 0.5
xdotool windowfocus --sync "$question" 2>/dev/null || true
xdotool key n
for _ in $(seq 1 100); do
    xdotool search --onlyvisible --name '^Vexholm$' 2>/dev/null | grep -qx "$question" || break
    sleep 0.1
done
xdotool search --onlyvisible --name '^Vexholm$' 2>/dev/null | grep -qx "$question" && fail "the scrap question stayed"
sleep 1
xdotool windowfocus --sync "$main" 2>/dev/null || true
start=$(date +%s.%N)
xdotool key ctrl+h
sleep 1
import -window root "$shots/first-rows-at-once.png"
echo "screenshot $(echo "$(date +%s.%N) - $start" | bc) s after Ctrl+H: $shots/first-rows-at-once.png"
sleep 8
import -window root "$shots/first-rows-complete.png"
echo "screenshot when complete: $shots/first-rows-complete.png"
