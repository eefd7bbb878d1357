#!/usr/bin/env bash
# The full backup in the real program on a virtual X display: logs in as the super administrator, backs up
# (系统数据备份 writes the .mdb and the .zip with the attachment), deletes rows and overwrites the
# attachment behind the program's back, checks the archive with 验证备份, restores it with 系统数据恢复
# (preview, Yes) and checks that the rows and the attachment's bytes are back and the replaced database
# was kept. Screenshots of each box go to SCREENSHOT_FOLDER.
# Usage: backup_under_xvfb.sh VEXHOLM VEXHOLM_ADMIN SCREENSHOT_FOLDER
# Fails at once, naming the Debian package, when an X tool is missing (scripts/deps.sh test installs them).
set -euo pipefail

prog=$1 admin=$2 shots=$3

# shellcheck source=tests/gui/xvfb_common.sh
. "$(dirname "$0")/xvfb_common.sh"
vx_under_xvfb "$@"

mkdir -p "$shots"
work=$(mktemp -d)
pid=
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# The database beside the program, found without asking; thirty items and one attached document.
cp "$prog" "$work/vexholm"
printf 'Geheim-42\n' >"$work/password"
"$admin" init "$work/Data.mdb" --admin admin --password-file "$work/password" >/dev/null
for i in $(seq 1 30); do
    "$admin" sql "$work/Data.mdb" "insert into tblEquip (装备ID, 装备名称, 装备数量) values (?, ?, 1)" "E$i" "装备$i"
done
mkdir -p "$work/Attachment"
head -c 200000 /dev/urandom >"$work/Attachment/2024010112000039.doc"
"$admin" sql "$work/Data.mdb" "insert into tblAttaachment (tblBaseID, frmName, FileName, SaveFileName) values ('1', 'frmCommitteeman', '说明.doc', '2024010112000039.doc')"
original=$(sha256sum <"$work/Attachment/2024010112000039.doc")
count() { "$admin" sql "$work/Data.mdb" "select count(*) from tblEquip" | tail -1; }

settle() { sleep 0.8; }
# Waits for a message box over the main window (a second window titled Vexholm) and prints its id.
box() {
    local ids
    for _ in $(seq 1 600); do
        ids=$(xdotool search --onlyvisible --name '^Vexholm$' 2>/dev/null | grep -v "^$main\$" || true)
        if [ -n "$ids" ]; then
            echo "$ids" | tail -1
            return 0
        fi
        sleep 0.1
    done
    return 1
}
menu() { # opens the system menu and chooses the item $1 places below the first
    focus "$main"
    xdotool key alt+f
    settle
    for _ in $(seq 1 "$1"); do xdotool key Down; done
    xdotool key Return
}
choose_file() { # types $2 into the file dialog titled $1
    local dialog
    dialog=$(window "^$1\$") || fail "no file dialog $1"
    focus "$dialog"
    settle
    xdotool type --delay 10 "$2"
    xdotool key Return
}

export QT_QPA_PLATFORM=xcb LC_ALL=C.UTF-8
export XDG_CONFIG_HOME="$work/config"
unset QT_QPA_PLATFORMTHEME || true
"$work/vexholm" >"$work/out.log" 2>&1 &
pid=$!
login=$(window '^Vexholm用户登陆$') || fail "no login window"
focus "$login"
settle
xdotool type --delay 30 admin
xdotool key Tab
xdotool type --delay 30 'Geheim-42'
xdotool key Return
main=$(window '^Vexholm$') || fail "no main window (output: $(cat "$work/out.log"))"
settle

focus "$main"
xdotool key alt+f
settle
import -window root "$shots/backup-menu.png"
xdotool key Escape Escape
settle

menu 1 # 系统数据备份
done_box=$(box) || fail "no message after the backup"
settle
import -window "$done_box" "$shots/backup-done.png"
xdotool key Return
settle
archive=$(ls "$work"/*数据库备份.zip 2>/dev/null | head -1)
[ -n "$archive" ] || fail "no archive was written"
ls "$work"/*数据库备份.mdb >/dev/null 2>&1 || fail "no snapshot was written"
# The file dialogs get an ASCII name typed (xdotool types Chinese unreliably): a copy of the archive.
cp "$archive" "$work/backup.zip"
archive=$work/backup.zip

# Behind the program's back: rows deleted, the document overwritten.
"$admin" sql "$work/Data.mdb" "delete from tblEquip where 装备数量 = 1 and ID <= 10"
printf 'overwritten' >"$work/Attachment/2024010112000039.doc"
[ "$(count)" = 20 ] || fail "the rows were not deleted"

menu 2 # 验证备份
choose_file 验证备份 "$archive"
verify_box=$(box) || fail "no verify result"
settle
import -window "$verify_box" "$shots/backup-verify.png"
xdotool key Return
settle

menu 3 # 系统数据恢复
choose_file 系统数据恢复 "$archive"
preview=$(box) || fail "no restore preview"
settle
import -window "$preview" "$shots/restore-preview.png"
xdotool key alt+y
settle
restored=$(box) || fail "no message after the restore"
settle
import -window "$restored" "$shots/restore-done.png"
xdotool key Return
settle
import -window root "$shots/restore-main.png"

[ "$(count)" = 30 ] || fail "the rows are not back: $(count)"
[ "$(sha256sum <"$work/Attachment/2024010112000039.doc")" = "$original" ] || fail "the attachment's bytes are not back"
ls "$work"/*恢复前数据库.mdb >/dev/null 2>&1 || fail "the replaced database was not kept"
ls "$work"/*恢复前附件/2024010112000039.doc >/dev/null 2>&1 || fail "the replaced attachment was not kept"

# The program goes on working on the restored file: 退出系统 (the last item) ends it.
focus "$main"
menu_keys alt+f Up Return
for _ in $(seq 1 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$pid" 2>/dev/null && fail "the program did not end"
pid=
echo "backup, verify and restore worked in the program"
