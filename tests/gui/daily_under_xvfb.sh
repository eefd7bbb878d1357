#!/usr/bin/env bash
# The everyday windows in the real program on a virtual display, with a screenshot of each: the 提醒
# window at login, the 统计 dashboard and a search window opened by a click on one of its bars, the 窗口
# menu over tiled windows, and the user guide behind F1.
# Usage: daily_under_xvfb.sh VEXHOLM VEXHOLM_ADMIN SCREENSHOT_FOLDER
# Exit 77 (skipped) when the X tools are missing.
set -euo pipefail

prog=$1 admin=$2 shots=$3

if [ "${VX_INNER:-}" != 1 ]; then
    for tool in xvfb-run xdotool import; do
        command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
    done
    export VX_INNER=1
    exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi

fail() {
    echo "FAIL: $*" >&2
    import -window root "$shots/failed.png" 2>/dev/null || true
    exit 1
}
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

window() {
    local id
    for _ in $(seq 1 300); do
        id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | tail -1 || true)
        if [ -n "$id" ]; then
            echo "$id"
            return 0
        fi
        sleep 0.1
    done
    return 1
}
settle() { sleep 0.8; }

export QT_QPA_PLATFORM=xcb LC_ALL=C.UTF-8 XDG_CONFIG_HOME="$work/config"
unset QT_QPA_PLATFORMTHEME || true
"$work/bin/vexholm" >"$work/out.log" 2>&1 &
pid=$!

login=$(window '^Vexholm用户登陆$') || fail "no login window"
xdotool windowfocus --sync "$login" 2>/dev/null || true
settle
xdotool type --delay 30 admin
xdotool key Tab
xdotool type --delay 30 'Geheim-42'
xdotool key Return

# The scrap question first (the demo data has items due); No, then the reminders follow.
question=$(window '^Vexholm$') || fail "no scrap question"
settle
xdotool key n
main=$(window '^Vexholm$') || fail "no main window"
settle
xdotool windowfocus --sync "$main" 2>/dev/null || true
settle
import -window root "$shots/reminders.png"

# 业务处理 → 数据统计: the dashboard, then a click on the first bar of the department chart.
xdotool key alt+k Down Down Return
stats=$(window '^统计$') || fail "no statistics window"
settle
xdotool windowfocus --sync "$stats" 2>/dev/null || true
settle
import -window "$stats" "$shots/dashboard.png"
# The department chart is the middle one of the upper row under the text: a click just above its axis hits
# a bar wherever one stands; the main window's title names the search window that opens.
eval "$(xdotool getwindowgeometry --shell "$stats")"
top=118
chart_h=$(((HEIGHT - top) / 2))
y=$((top + chart_h - 58))
opened=
for x in $(seq $((WIDTH / 3 + 70)) 12 $((2 * WIDTH / 3 - 20))); do
    xdotool mousemove --window "$stats" "$x" "$y" click 1
    sleep 0.4
    if xdotool search --onlyvisible --name '部门: ' >/dev/null 2>&1; then
        opened=1
        break
    fi
done
[ -n "$opened" ] || fail "no click on the department chart opened a search window"
settle
xdotool windowfocus --sync "$main" 2>/dev/null || true
settle
import -window root "$shots/dashboard-bar-search.png"

# 窗口 → 平铺, then the menu open with its list of windows.
xdotool windowfocus --sync "$main" 2>/dev/null || true
xdotool key alt+w
settle
xdotool key Down Return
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
