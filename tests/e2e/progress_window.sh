#!/bin/bash
# The progress window under a real window manager (openbox): it gets no frame of the window
# manager's, so no close, minimise or maximise box, while the main window does get one;
# Escape pressed on the keyboard ends the operation as "Abbrechen" does; and closing the
# main window during an operation ends the operation and the program, with exit code 0. The operation is a
# folder of many links to one large picture, slow enough to be caught while it runs.
# Usage: progress_window.sh path/to/tavrelo
set -euo pipefail
# shellcheck source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

app=${1:?usage: $0 path/to/tavrelo}
e2e_init openbox xprop wmctrl

mkdir "$work/pics"
convert -size 3000x2000 xc:#ff0000 "$work/big.png"
for ((i = 0; i < 2000; ++i)); do
    ln "$work/big.png" "$work/pics/p$i.png"
done

start_xvfb
start_openbox
start_tavrelo "$app" "$work/pics"

frame_extents() { # frame_extents WINDOW: left, right, top, bottom of the frame around it
    xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.* = //p'
}
decorated() { [[ $(frame_extents "$window") =~ ^[0-9] && $(frame_extents "$window") != "0, 0, 0, 0" ]]; }
wait_for decorated || fail "openbox put no frame around the main window: $(frame_extents "$window")"

load_folder
progress=$(find_window '^Ordner einfügen$')
[[ -n $progress ]] || fail "progress window did not appear"
has_extents() { [[ -n $(frame_extents "$progress") ]]; }
wait_for has_extents || fail "openbox did not manage the progress window"
[[ $(frame_extents "$progress") == "0, 0, 0, 0" ]] \
    || fail "progress window has a window manager frame: $(frame_extents "$progress")"
echo "ok: no window manager frame (no close, minimise or maximise box) on the progress window"

focused() { [[ $(xdotool getwindowfocus) == "$progress" ]]; }
wait_for -t 10 focused || fail "progress window does not have the keyboard focus"
# Escape once a picture is in: the window (its counter) has changed since it was first seen.
import -window "$progress" "$work/progress0.png"
counted() {
    import -window "$progress" "$work/progress1.png" 2>/dev/null || return 1
    ! compare -metric AE "$work/progress0.png" "$work/progress1.png" null: 2>/dev/null
}
wait_for counted || fail "the progress window never counted"
xdotool key Escape
gone() { ! xdotool search --onlyvisible --name '^Ordner einfügen$' >/dev/null 2>&1; }
# Loading all 2000 takes far longer than this.
wait_for -t 5 gone || fail "Escape did not end the operation"
expect_cells "the pictures decoded before Escape stay" ff0000
kill -0 "$app_pid" || fail "tavrelo exited"
echo "ok: Escape ends the operation and keeps what was added"

load_folder
[[ -n $(find_window '^Ordner einfügen$') ]] || fail "progress window did not appear again"
close_main_window
echo "ok: closing the main window during a load ends it, exit code 0"
