#!/usr/bin/env bash
# Starts the built program on a virtual X display and uses it as a person would: logs in, reaches the
# main window, opens a menu and the About box, takes screenshots of each, logs in again (重新登陆), which
# must start a new process of the program showing the login, logs in there and exits through the menu.
# The database lies away from the program, so the first start asks for its place and remembers it.
# Usage: program_under_xvfb.sh VEXHOLM VEXHOLM_ADMIN SCREENSHOT_FOLDER
# Fails at once, naming the Debian package, when an X tool is missing (scripts/deps.sh test installs them).
set -euo pipefail

prog=$1 admin=$2 shots=$3

# shellcheck source=tests/gui/xvfb_common.sh
. "$(dirname "$0")/xvfb_common.sh"
vx_under_xvfb "$@"

mkdir -p "$shots"
work=$(mktemp -d)
pid= newpid=
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
    [ -n "$newpid" ] && kill "$newpid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# The program runs from a folder of its own; its database lies elsewhere, so the first start asks for it.
cp "$prog" "$work/vexholm"
printf 'Geheim-42\n' >"$work/password"
mkdir "$work/data"
"$admin" init "$work/data/Data.mdb" --admin admin --password-file "$work/password" >/dev/null

settle() { sleep 0.6; }

export QT_QPA_PLATFORM=xcb LC_ALL=C.UTF-8
# A copy without a settings file beside it keeps the user's settings in the user's configuration folder.
export XDG_CONFIG_HOME="$work/config"
settings="$XDG_CONFIG_HOME/Vexholm/UserDefault.ini"
unset QT_QPA_PLATFORMTHEME || true
"$work/vexholm" >"$work/out.log" 2>&1 &
pid=$!

# No Data.mdb beside the program and no stored path: the input box asks where the database is.
ask=$(window '^Vexholm$') || fail "no question for the database's place"
focus "$ask"
settle
import -window "$ask" "$shots/database-question.png"
xdotool key ctrl+a
xdotool type --delay 20 "$work/data/Data.mdb"
xdotool key Return
login=$(window '^Vexholm用户登陆$') || fail "no login window"
grep -q "^DataBaseFilePath=$work/data/Data.mdb" "$settings" || fail "the database's place was not remembered"
[ -d "$work/data/Attachment" ] || fail "no attachment folder beside the database"
[ -e "$work/UserDefault.ini" ] && fail "a settings file was written beside the program"
focus "$login"
settle
# A first start: the name box is empty and has the focus. A wrong password first.
xdotool type --delay 30 admin
xdotool key Tab
xdotool type --delay 30 'geheim-42'
xdotool key Return
box=$(window '^Vexholm$') || fail "no message after a wrong password"
settle
import -window "$box" "$shots/login-failure.png"
xdotool key Return
settle
xdotool search --onlyvisible --name '^Vexholm$' >/dev/null 2>&1 && fail "the failure message did not close"
# Without a window manager nobody hands the focus back to the login window: do what a click would.
focus "$login"
settle
# The password box has the focus again with its text selected: typing replaces it.
xdotool type --delay 30 'Geheim-42'
settle
import -window "$login" "$shots/login.png"
xdotool key Return

main=$(window '^Vexholm$') || fail "the main window did not open after the login (output: $(cat "$work/out.log"))"
settle
focus "$main"
import -window root "$shots/main.png"

xdotool key alt+f
settle
import -window root "$shots/main-menu.png"
xdotool key Escape Escape
settle

# 关于 is the last command of the menu bar, after 窗口 and 帮助: open the first menu and walk right to it.
menu_keys alt+f Right Right Right Right Right Right Right Return
about=$(window '^关于 Vexholm$') || fail "no About box"
settle
import -window "$about" "$shots/about.png"
xdotool key Return
settle
xdotool search --onlyvisible --name '^关于 Vexholm$' >/dev/null 2>&1 && fail "the About box did not close"

grep -q '^UserName=admin' "$settings" || fail "the user name was not remembered"

# 重新登陆(&R) ends this copy and starts a new one, which shows its splash and then its login (finding
# the database at the remembered place without asking).
focus "$main"
xdotool key alt+f r
for _ in $(seq 1 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$pid" 2>/dev/null && fail "the first copy is still running after 重新登陆"
wait "$pid" && code=0 || code=$?
[ "$code" -eq 0 ] || fail "the first copy ended with code $code after 重新登陆"
oldpid=$pid
pid=
login=$(window '^Vexholm用户登陆$') || fail "no login window after 重新登陆"
newpid=$(xdotool getwindowpid "$login" 2>/dev/null || true)
[ -n "$newpid" ] || fail "the new login window names no process"
[ "$newpid" != "$oldpid" ] || fail "the login after 重新登陆 belongs to the old process $oldpid"
[ "$(readlink "/proc/$newpid/exe")" = "$(readlink -f "$work/vexholm")" ] ||
    fail "process $newpid is not the program ($(readlink "/proc/$newpid/exe"))"
settle
focus "$login"
settle
import -window "$login" "$shots/login-again.png"
# The name is remembered now, so the focus is in the password box.
xdotool type --delay 30 'Geheim-42'
xdotool key Return
main=$(window '^Vexholm$') || fail "the new copy's main window did not open after its login"
settle

# 退出系统(&X) ends the program.
focus "$main"
xdotool key alt+f x
for _ in $(seq 1 50); do
    kill -0 "$newpid" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$newpid" 2>/dev/null && fail "the program is still running after 退出系统"
echo "PASS: logged in, main window, About box, 重新登陆 from process $oldpid into $newpid, exit; screenshots in $shots"
newpid=
