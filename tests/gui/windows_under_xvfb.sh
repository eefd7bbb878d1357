#!/usr/bin/env bash
# The windows that read again when the user comes back, in the real program on a virtual display: the
# account window and the equipment form as child windows, left and come back to by Ctrl+Tab, by the main
# window minimised and restored, by a separate window (操作日志) and by the About box; then the equipment
# record saved with 编辑 保存 and 备份设置 closed with 确定, all without a change. Nothing stored may differ
# afterwards: every column of the equipment, the accounts and the lists, the change history and
# UserDefault.ini. Screenshots of each step go to the folder given.
# Usage: windows_under_xvfb.sh VEXHOLM VEXHOLM_ADMIN SCREENSHOT_FOLDER
# Fails at once, naming the tool, when an X tool is missing (scripts/deps.sh test installs them).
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
    if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

cp "$prog" "$work/vexholm"
printf 'Geheim-42\n' >"$work/password"
db=$work/Data.mdb
"$admin" init "$db" --admin admin --password-file "$work/password" >/dev/null
"$admin" useradd "$db" clerk 3 --password-file "$work/password" >/dev/null
sql() { "$admin" sql "$db" "$@"; }
# Old data as a form must keep it: a date with a time of day, a real for a whole number, blanks, a value no
# list holds, lend details left on an item back in use.
sql "insert into tblEquip (装备ID, 装备名称, 装备数量, 装备类别, 装备状态, 供应商名称, 报废日期, 借出人, 维修经费, 备注)
     values ('1', ' printer ', 2.0, '不在列表的类别', '在用', '', '2030-05-06 14:30:00', '旧借出人', 12.5,
             'line-a' || char(13) || char(10) || 'line-b')" >/dev/null
sql "insert into tblEquip (装备ID, 装备名称, 装备数量) values ('2', 'scanner', 1)" >/dev/null
# Everything stored, each value with its type, and the settings file.
stored() {
    local t
    for t in tblEquip tblUser tblTureOver tblHistory; do
        sql "select * from $t order by ID"
    done
    sql "select count(*) from tblLog"
    find "$work" -name UserDefault.ini -exec md5sum {} + 2>/dev/null | sort
}

export QT_QPA_PLATFORM=xcb LC_ALL=C.UTF-8 XDG_CONFIG_HOME="$work/config"
unset QT_QPA_PLATFORMTHEME || true
"$work/vexholm" >"$work/out.log" 2>&1 &
pid=$!

login=$(window '^Vexholm用户登陆$') || fail "no login window"
focus "$login"
settle
xdotool type --delay 20 admin
xdotool key Tab
xdotool type --delay 20 'Geheim-42'
xdotool key Return
main=$(window '^Vexholm$') || fail "no main window (output: $(cat "$work/out.log"))"
settle
focus "$main"
settle
before=$(stored)

# 系统设置 → 用户管理, then 装备操作信息 → 装备信息录入: two child windows, the form in front.
menu_keys alt+f Return
settle
menu_keys alt+a Right Return
window '装备信息录入' >/dev/null || fail "no equipment form"
settle
import -window root "$shots/windows-open.png"

no_box() {
    sleep 0.3
    if xdotool search --onlyvisible --name '^Vexholm$' 2>/dev/null | grep -vqx "$main"; then
        fail "a message box is up: $1"
    fi
}
# The ways back, each twice so that both children are left and come back to.
for round in 1 2; do
    xdotool key ctrl+Tab
    settle
    import -window root "$shots/windows-ctrl-tab-$round.png"
    xdotool windowminimize "$main" 2>/dev/null || true
    xdotool windowunmap --sync "$main"
    settle
    xdotool windowmap --sync "$main"
    focus "$main"
    settle
    menu_keys alt+a Right Down Down Return # 操作记录查询, a separate window
    log=$(window '^操作日志$') || fail "no log window"
    settle
    xdotool windowmove --sync "$log" 700 560
    focus "$main"
    settle
    menu_keys alt+f Right Right Right Right Right Right Right Return
    window '^关于 Vexholm$' >/dev/null || fail "no About box"
    settle
    xdotool key Return
    gone '^关于 Vexholm$' || fail "the About box stays"
    focus "$main"
    settle
    no_box "coming back, round $round"
done
import -window root "$shots/windows-came-back.png"
[ "$(stored)" = "$before" ] || fail "coming back changed what is stored"

# The equipment form is in front again (an even number of Ctrl+Tab): 编辑 保存 without a change.
# shellcheck disable=SC2086 # a place is "X Y", two arguments
click() { xdotool mousemove $1 click 1; sleep 0.3; }
click "84 419"
click "195 419"
settle
no_box "saving the unchanged record"
import -window root "$shots/windows-saved-unchanged.png"
after=$(stored)
# The save took place: it wrote its log row (one per save, as always). The rest stays as it was.
log_rows() { sql "select count(*) from tblLog" | tail -1; }
[ "$(log_rows)" = 1 ] || fail "the unchanged record was not saved (log rows: $(log_rows))"
[ "$(grep -v '^[0-9]*$' <<<"$after")" = "$(grep -v '^[0-9]*$' <<<"$before")" ] ||
    fail "a save without a change changed what is stored: $(diff <(echo "$before") <(echo "$after") || true)"

# 系统设置 → 备份设置, closed with 确定 (Return) without a change.
menu_keys alt+f Down Down Down Down Return
settings=$(window '备份设置') || fail "no 备份设置 window"
settle
import -window root "$shots/windows-backup-settings.png"
focus "$settings"
xdotool key Return
gone '备份设置' || fail "备份设置 stays open"
settle
[ "$(stored)" = "$after" ] || fail "备份设置 closed with 确定 changed what is stored: $(diff <(echo "$after") <(stored) || true)"
echo "PASS: account window and equipment form came back by Ctrl+Tab, restore, a separate window and the About box; an unchanged save and 备份设置's 确定 left everything stored as it was; screenshots in $shots"
