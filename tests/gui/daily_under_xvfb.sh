#!/usr/bin/env bash
# The everyday windows in the real program on a virtual display, with a screenshot of each: the 提醒
# window at login, the 统计 dashboard and a search window opened by a click on one of its bars, the 窗口
# menu over tiled windows, and the user guide behind F1.
# Usage: daily_under_xvfb.sh VEXHOLM VEXHOLM_ADMIN SCREENSHOT_FOLDER
# Fails at once, naming the Debian package, when an X tool is missing (scripts/deps.sh test installs them).
set -euo pipefail

prog=$1 admin=$2 shots=$3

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

# The program and its guide laid out as installed (bin/ beside share/vexholm/help), the database beside it.
mkdir -p "$work/bin" "$work/share/vexholm/help"
cp "$prog" "$work/bin/vexholm"
cp "$(dirname "$prog")/../share/vexholm/help/index.html" "$work/share/vexholm/help/"
printf 'Geheim-42\n' >"$work/password"
"$admin" init "$work/bin/Data.mdb" --demo --rows 400 --admin admin --password-file "$work/password" >/dev/null

settle() { sleep 0.8; }

export QT_QPA_PLATFORM=xcb LC_ALL=C.UTF-8 XDG_CONFIG_HOME="$work/config"
unset QT_QPA_PLATFORMTHEME || true
"$work/bin/vexholm" >"$work/out.log" 2>&1 &
pid=$!

login=$(window '^Vexholm用户登陆$') || fail "no login window"
focus "$login"
settle
xdotool type --delay 30 admin
xdotool key Tab
xdotool type --delay 30 'Geheim-42'
xdotool key Return

# The scrap question first (the demo data has items due); No, then the reminders follow.
question=$(window '^Vexholm$') || fail "no scrap question"
settle
xdotool key n
for _ in $(seq 1 50); do
    xdotool search --onlyvisible --name '^Vexholm$' 2>/dev/null | grep -qx "$question" || break
    sleep 0.1
done
main=$(window '^Vexholm$') || fail "no main window"
settle
focus "$main"
settle
import -window root "$shots/reminders.png"

# 业务处理 → 数据统计: the dashboard, then a click on the first bar of the department chart.
xdotool key alt+k
settle
xdotool key Down Down
settle
xdotool key Return
stats=$(window '^统计$') || fail "no statistics window"
settle
focus "$stats"
settle
import -window "$stats" "$shots/dashboard.png"
# The department chart is the middle one of the upper row under the text, its bars lying across from the
# names on the left: clicks over its plot until one hits a bar, which the main window's title then names.
eval "$(xdotool getwindowgeometry --shell "$stats")"
top=118
chart_h=$(((HEIGHT - top) / 2))
opened=
for x in $((WIDTH / 3 + 150)) $((WIDTH / 3 + 120)) $((WIDTH / 3 + 180)); do
    for y in $(seq $((top + 40)) 10 $((top + chart_h - 50))); do
        xdotool mousemove --window "$stats" "$x" "$y" click 1
        sleep 0.3
        if xdotool search --onlyvisible --name '部门: ' >/dev/null 2>&1; then
            opened=1
            break 2
        fi
    done
done
[ -n "$opened" ] || fail "no click on the department chart opened a search window"
# Without a window manager the statistics window stays over the frame: out of the way for the picture.
xdotool windowunmap "$stats"
settle
focus "$main"
settle
import -window root "$shots/dashboard-bar-search.png"

# 窗口 → 平铺, then the menu open with its list of windows.
focus "$main"
xdotool key alt+w
settle
xdotool key Down
settle
xdotool key Return
settle
xdotool key alt+w
settle
import -window root "$shots/window-menu.png"
xdotool key Escape Escape
settle

# F1: the user guide.
xdotool key F1
guide=$(window '^帮助$') || fail "F1 opened no guide"
settle
import -window "$guide" "$shots/help.png"
echo "PASS: screenshots in $shots"
