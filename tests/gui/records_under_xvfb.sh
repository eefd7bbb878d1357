#!/usr/bin/env bash
# The equipment form in the real program on a virtual display, tried as a user would: text typed before
# 编辑 survives Ctrl+Tab / Ctrl+F6 round the child windows; a change another desktop saved shows after the
# main window was minimised and restored and after the About box; a two-line text pasted (Ctrl+V) or
# middle-clicked into one-line boxes is stored as the blanks they show; a name typed into the personnel
# form survives a visit to the main window; a name typed while browsing is asked about before the form moves
# to another record. Each stored row is checked with vexholm-admin; screenshots of each step go to the
# folder given.
# Usage: records_under_xvfb.sh VEXHOLM VEXHOLM_ADMIN SCREENSHOT_FOLDER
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
sql() { "$admin" sql "$db" "$@"; }
sql "insert into tblEquip (装备ID, 装备名称, 装备数量, 电话) values ('1', 'printer', 2, '111')" >/dev/null
sql "insert into tblEquip (装备ID, 装备名称, 装备数量, 电话) values ('2', 'scanner', 1, '222')" >/dev/null
sql "insert into tblTureOver (人员编号, 人员名称) values ('P1', 'alice')" >/dev/null
cell() { sql "select [$1] from tblEquip where 装备ID = '1'" | tail -n +2; }
value() { sql "$@" | tail -n +2; }

# No message box may be up: a refused save or a conflict would show one.
no_box() {
    sleep 0.3
    if xdotool search --onlyvisible --name '^Vexholm$' 2>/dev/null | grep -vqx "$main"; then
        fail "a message box is up: $1"
    fi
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
# 装备操作信息 → 装备信息录入, the first record shown.
menu_keys alt+a Right Return
window '装备信息录入' >/dev/null || fail "no equipment form"
settle
import -window root "$shots/records-open.png"

# Places on the maximised form (the frame fills the screen from its top left corner).
name_box="217 80" supplier_box="223 253" office_box="223 331" remark_box="815 371"
edit_button="84 419" save_button="195 419"
# shellcheck disable=SC2086 # a place is "X Y", two arguments
click() { xdotool mousemove $1 click "${2:-1}"; sleep 0.2; }
retype() { click "$1"; xdotool key ctrl+a; xdotool type --delay 20 "$2"; }
save() {
    click "$save_button"
    no_box "$1"
}

# 1. A name typed before 编辑, then round the child windows with Ctrl+Tab and Ctrl+F6: still there, and
#    编辑 保存 stores it.
retype "$name_box" typed-before-edit
menu_keys alt+k Down Down Down Return # 业务处理 → 提醒, a second child window in front
import -window root "$shots/records-second-child.png"
settle
xdotool key ctrl+Tab
settle
xdotool key ctrl+F6
settle
xdotool key ctrl+F6
settle
import -window root "$shots/records-typed-ctrl-tab.png"
click "$edit_button"
save "saving the typed name"
[ "$(cell 装备名称)" = typed-before-edit ] || fail "the name typed before 编辑 was not saved: $(cell 装备名称)"

# 2. Another desktop changes the record while the main window is minimised (unmapped: there is no window
#    manager); restored, the form shows it, and a change saved now meets no conflict.
sql "update tblEquip set 电话 = '333' where 装备ID = '1'" >/dev/null
xdotool windowminimize "$main" 2>/dev/null || true
xdotool windowunmap --sync "$main"
settle
xdotool windowmap --sync "$main"
focus "$main"
settle
import -window root "$shots/records-restored.png"
click "$edit_button"
retype "$name_box" after-restore
save "saving after the window was restored"
[ "$(cell 电话)|$(cell 装备名称)" = "333|after-restore" ] || fail "after the restore: $(cell 电话)|$(cell 装备名称)"

# 3. The same while the About box is up over the main window.
sql "update tblEquip set 电话 = '444' where 装备ID = '1'" >/dev/null
menu_keys alt+f Right Right Right Right Right Right Right Return
window '^关于 Vexholm$' >/dev/null || fail "no About box"
settle
xdotool key Return
settle
focus "$main"
settle
import -window root "$shots/records-after-about.png"
click "$edit_button"
retype "$name_box" after-about
save "saving after the About box"
[ "$(cell 电话)|$(cell 装备名称)" = "444|after-about" ] || fail "after the About box: $(cell 电话)|$(cell 装备名称)"

# 4. The same while a separate window (操作记录查询) has the focus; it is moved off the fields, since
#    without a window manager it stays in front.
sql "update tblEquip set 电话 = '555' where 装备ID = '1'" >/dev/null
menu_keys alt+a Right Down Down Return
log=$(window '^操作日志$') || fail "no log window"
settle
xdotool windowmove --sync "$log" 700 560
focus "$main"
settle
import -window root "$shots/records-after-separate-window.png"
click "$edit_button"
retype "$name_box" after-separate-window
save "saving after a separate window"
[ "$(cell 电话)|$(cell 装备名称)" = "555|after-separate-window" ] ||
    fail "after a separate window: $(cell 电话)|$(cell 装备名称)"

# 5. Two lines typed into the remark, copied, then pasted with Ctrl+V into the supplier and with the middle
#    button into the office: the one-line boxes show a blank for the line break and store just that.
click "$edit_button"
click "$remark_box"
xdotool key ctrl+a
xdotool type --delay 20 line-a
xdotool key Return
xdotool type --delay 20 line-b
xdotool key ctrl+a ctrl+c
click "$office_box" 2
retype "$supplier_box" ""
xdotool key ctrl+v
settle
import -window root "$shots/records-pasted.png"
save "saving the pasted lines"
[ "$(cell 供应商名称)" = "line-a line-b" ] || fail "pasted with Ctrl+V: '$(cell 供应商名称)'"
[ "$(cell 办公地)" = "line-a line-b" ] || fail "pasted with the middle button: '$(cell 办公地)'"
[ "$(value "select 备注 = 'line-a' || char(10) || 'line-b' from tblEquip where 装备ID = '1'")" = 1 ] ||
    fail "the remark: '$(cell 备注)'"
[ "$(value "select count(*) from tblEquip where 装备ID = '2' and 装备名称 = 'scanner' and 电话 = '222'")" = 1 ] ||
    fail "the other record changed"
# 7. A name typed while browsing, then a click on the other record in the list: the form asks first. 取消
#    (Escape) stays on the record with the typing kept and writes nothing; asked again, 是 (Return, the
#    default) saves the typed name and moves on, the other record untouched.
second_row="63 478"
retype "$name_box" typed-then-moved
click "$second_row"
question=$(box "$main") || fail "no question when moving off a record with a typed name"
import -window root "$shots/records-move-question.png"
focus "$question"
xdotool key Escape
settle
no_box "after 取消 the question is gone"
[ "$(cell 装备名称)" = after-separate-window ] || fail "取消 wrote the typed name: $(cell 装备名称)"
import -window root "$shots/records-move-cancelled.png"
click "$second_row"
question=$(box "$main") || fail "no question the second time"
focus "$question"
xdotool key Return
settle 1.5 # a save, then the move and the other record's load
no_box "after 是 the record is saved"
[ "$(cell 装备名称)" = typed-then-moved ] || fail "是 did not save the typed name: $(cell 装备名称)"
[ "$(value "select count(*) from tblEquip where 装备ID = '2' and 装备名称 = 'scanner' and 电话 = '222'")" = 1 ] ||
    fail "the other record changed when the form moved to it"
import -window root "$shots/records-moved-after-save.png"
# Without a window manager the closed box leaves the focus where X puts it: back to the main window.
focus "$main"
settle

# 6. The personnel form, a window of its own: a name typed before 编辑, the main window focused and the
#    form focused again, then 编辑 保存.
menu_keys alt+b Return
person=$(window '^人员信息录入$') || fail "no personnel form"
settle
xdotool windowmove --sync "$person" 0 0
focus "$person"
settle
person_name="345 37" person_edit="84 239" person_save="195 239"
retype "$person_name" typed-person
focus "$main"
settle
focus "$person"
settle
import -window root "$shots/records-person.png"
click "$person_edit"
click "$person_save"
no_box "saving the person"
[ "$(value "select 人员名称 from tblTureOver where 人员编号 = 'P1'")" = typed-person ] ||
    fail "the person's name typed before 编辑 was not saved: $(value "select 人员名称 from tblTureOver")"
echo "PASS: typed text kept round Ctrl+Tab and another window, changes shown after a restore, the About box and a separate window, pasted lines stored as shown; screenshots in $shots"
