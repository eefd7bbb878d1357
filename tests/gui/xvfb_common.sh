# Shared by the scripts that drive the real program on a virtual X display (source it after setting
# `shots`): the start under xvfb-run, and waiting for windows and giving them the focus.
# shellcheck shell=bash

# Runs the calling script again inside xvfb-run; fails when an X tool is missing (a fresh machine gets
# them from scripts/deps.sh test, so a missing one is a broken set-up, not a reason to skip).
vx_under_xvfb() {
    if [ "${VX_INNER:-}" = 1 ]; then
        return 0
    fi
    local tool
    for tool in xvfb-run xdotool import; do
        if ! command -v "$tool" >/dev/null; then
            echo "FAIL: $tool is not installed (scripts/deps.sh test installs it)" >&2
            exit 1
        fi
    done
    export VX_INNER=1
    exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
}

# Ends the run with a screenshot of the whole display beside the others.
fail() {
    echo "FAIL: $*" >&2
    import -window root "${shots:?}/failed.png" 2>/dev/null || true
    exit 1
}

# Waits until a visible window whose title matches $1 exists (30 s at most), and prints its id.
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

# Waits until no visible window matches $1 (10 s at most).
gone() {
    for _ in $(seq 1 100); do
        xdotool search --onlyvisible --name "$1" >/dev/null 2>&1 || return 0
        sleep 0.1
    done
    return 1
}

# Waits until a message box is up (a visible window titled Vexholm other than the main window $1, 10 s at
# most), and prints its id.
box() {
    local id
    for _ in $(seq 1 100); do
        id=$(xdotool search --onlyvisible --name '^Vexholm$' 2>/dev/null | grep -vx "$1" | tail -1 || true)
        if [ -n "$id" ]; then
            echo "$id"
            return 0
        fi
        sleep 0.1
    done
    return 1
}

settle() { sleep "${1:-0.8}"; }

# Presses keys through the menus, each after the menu the last one opened had time to appear: on a busy
# machine (a sanitized build, two cores) keys sent at typing speed overtake the menus.
menu_keys() { xdotool key --delay 200 "$@"; }

# Gives window $1 the focus as a click would (there is no window manager), waiting 10 s at most: a plain
# `xdotool windowfocus --sync` can wait for ever.
focus() {
    timeout 10 xdotool windowfocus --sync "$1" 2>/dev/null || true
}
