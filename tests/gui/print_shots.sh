#!/usr/bin/env bash
# The search window's printing, labels, heading sort and saved filters in the real program on a virtual
# display, with screenshots of each step for the documentation. Not part of ./test.
# Usage: tests/gui/print_shots.sh VEXHOLM VEXHOLM_ADMIN SCREENSHOT_FOLDER
set -euo pipefail
prog=$1 admin=$2 shots=$3
# shellcheck source=tests/gui/xvfb_common.sh
. "$(dirname "$0")/xvfb_common.sh"
vx_under_xvfb "$@"
mkdir -p "$shots"
shots=$(cd "$shots" && pwd)
work=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
cp "$prog" "$work/vexholm"
printf 'Geheim-42\n' >"$work/password"
"$admin" init "$work/Data.mdb" --demo --rows 60 --admin admin --password-file "$work/password" >/dev/null
export QT_QPA_PLATFORM=xcb LC_ALL=C.UTF-8 XDG_CONFIG_HOME="$work/config" HOME="$work"
unset QT_QPA_PLATFORMTHEME || true
"$work/vexholm" >"$work/out.log" 2>&1 &
pid=$!
login=$(window '^Vexholm用户登陆$') || fail "no login window"
focus "$login"
sleep 0.6
xdotool key ctrl+a
xdotool type --delay 30 admin
xdotool key Tab
xdotool type --delay 30 'Geheim-42'
xdotool key Return
window '^Vexholm$' >/dev/null || fail "no main window (output: $(cat "$work/out.log"))"
sleep 1
xdotool key n 2>/dev/null || true
sleep 1
main=$(xdotool search --onlyvisible --name '^Vexholm$' | head -1)
xdotool windowmove "$main" 0 0 windowsize "$main" 1200 800
focus "$main"
sleep 0.5
xdotool key ctrl+h
sleep 2
# Positions inside the main window (placed at 0,0, 1200 × 800): the search grid's band and its heading row.
click() { xdotool mousemove --window "$main" "$1" "$2" click ${3:-1}; sleep 0.8; }
heading_y=94 name_x=200
click "$name_x" "$heading_y"
click "$name_x" "$heading_y"
import -window root "$shots/sorted-by-heading.png"
# A cell of 装备状态 fills the field and filter boxes; 筛选; then the heading sorts the filtered rows.
click 423 112
click 430 30
click "$name_x" "$heading_y"
# Ctrl+P: the print preview of the list.
xdotool key ctrl+p
preview=$(window '^打印预览 - ') || fail "no print preview"
xdotool windowmove "$preview" 40 40 windowsize "$preview" 1100 900
sleep 2
import -window root "$shots/print-preview.png"
xdotool windowclose "$preview" 2>/dev/null || xdotool key --window "$preview" Escape
sleep 1
# 保存筛选 under a name, 返回 to every row, then the saved filter from 常用筛选.
focus "$main"
click 622 30
ask=$(window '^保存筛选$') || fail "no name box for the filter"
focus "$ask"
xdotool key ctrl+a
xdotool type --delay 30 '在用的装备'
xdotool key Return
sleep 1
click 430 52
click 622 52
import -window root "$shots/saved-filters.png"
xdotool key Down Return
sleep 1
import -window root "$shots/saved-filter-opened.png"
# Three rows selected, 打印标签.
click 157 112
xdotool keydown shift; click 157 152; xdotool keyup shift
click 549 52
labels=$(window '^打印预览 - 装备标签') || fail "no label preview"
xdotool windowmove "$labels" 40 40 windowsize "$labels" 1100 900
sleep 2
import -window root "$shots/labels-preview.png"
echo "screenshots in $shots"
