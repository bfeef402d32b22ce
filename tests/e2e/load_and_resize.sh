#!/bin/bash
# Starts tavrelo in its own Xvfb, loads a folder of solid-colour pictures through "Ordner laden"
# and Qt's folder dialog, checks by pixel colour that each picture stands in its cell, then
# resizes the window and checks the re-flow (four per row at 530 x 300, seven at 800 x 600).
# Usage: load_and_resize.sh path/to/tavrelo
set -euo pipefail

app=${1:?usage: $0 path/to/tavrelo}
for tool in Xvfb xdotool import convert; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool not installed"; exit 77; }
done

work=$(mktemp -d)
xvfb_pid=
app_pid=
cleanup() {
    [[ -n $app_pid ]] && kill "$app_pid" 2>/dev/null || true
    [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    [[ -f $work/shot.png ]] && cp "$work/shot.png" "${TMPDIR:-/tmp}/tavrelo-e2e-failure.png" \
        && echo "screenshot: ${TMPDIR:-/tmp}/tavrelo-e2e-failure.png" >&2
    exit 1
}

# Polls a command for up to 30 s.
wait_for() {
    local deadline=$((SECONDS + 30))
    until "$@"; do
        ((SECONDS < deadline)) || return 1
        sleep 0.1
    done
}

# Nine pictures, larger than a thumbnail so that they are scaled on the way.
colours=(ff0000 00ff00 0000ff ffff00 ff00ff 00ffff 800000 008000 000080)
mkdir "$work/pics"
for i in "${!colours[@]}"; do
    convert -size 200x150 "xc:#${colours[$i]}" "$work/pics/c$i.png"
done
# The board shows the file system's order; ls -f lists in that order.
mapfile -t order < <(ls -f "$work/pics" | grep -v '^\.\{1,2\}$')
((${#order[@]} == 9)) || fail "expected 9 pictures, found ${#order[@]}"

# Our own X server on a free display.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
wait_for test -s "$work/display" || fail "Xvfb did not start"
export DISPLAY=":$(head -n1 "$work/display")"
export QT_QPA_PLATFORM=xcb

"$app" >"$work/app.log" 2>&1 &
app_pid=$!
window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Tavrelo$' | head -n1)
[[ -n $window ]] || fail "main window did not appear"

# "Ordner laden" sits at (5, 275) with size 90 x 20.
xdotool mousemove --window "$window" 50 285 click 1
dialog=$(timeout 30 xdotool search --sync --onlyvisible --name 'Ordner wählen' | head -n1)
[[ -n $dialog ]] || fail "folder dialog did not appear"
xdotool windowfocus --sync "$dialog" type --delay 2 "$work/pics/"
# A Return that comes while the dialog still lists the typed folder is taken by its
# completer; press it again until the dialog has accepted.
accept_dialog() {
    xdotool search --onlyvisible --name 'Ordner wählen' >/dev/null || return 0
    xdotool key Return
    sleep 0.3
    ! xdotool search --onlyvisible --name 'Ordner wählen' >/dev/null
}
wait_for accept_dialog || fail "folder dialog did not accept the typed folder"

# Screen position of the window's client area.
origin() {
    eval "$(xdotool getwindowgeometry --shell "$window")"
    wx=$X
    wy=$Y
}

near() { # near RRGGBB RRGGBB
    local a=$1 b=$2 k
    for k in 0 2 4; do
        local d=$((16#${a:$k:2} - 16#${b:$k:2}))
        ((d < 0)) && d=$((-d))
        ((d <= 12)) || return 1
    done
}

# True when each picture shows at the centre of its cell for the given column count.
# Cell i: content (5 + c * 105, 5 + r * 103), 100 x 75; the board's viewport starts about
# (6, 6) inside the client area, so the centres are robust to the frame's width.
cells_match() {
    local columns=$1 format="" i
    origin
    for i in "${!order[@]}"; do
        local x=$((wx + 6 + 5 + (i % columns) * 105 + 50))
        local y=$((wy + 6 + 5 + (i / columns) * 103 + 37))
        format+="%[hex:p{$x,$y}] "
    done
    import -window root "$work/shot.png" 2>/dev/null || return 1
    local -a seen
    read -r -a seen < <(convert "$work/shot.png" -format "$format" info:)
    for i in "${!order[@]}"; do
        local name=${order[$i]} want
        want=${colours[${name//[^0-9]/}]}
        near "${seen[$i]:0:6}" "$want" || return 1
    done
}

wait_for cells_match 4 || fail "pictures not in their cells at 530 x 300 (four per row)"
echo "ok: nine pictures in directory order, four per row"

xdotool windowsize "$window" 800 600
wait_for cells_match 7 || fail "pictures not re-flowed at 800 x 600 (seven per row)"
echo "ok: re-flowed to seven per row"

kill -0 "$app_pid" || fail "tavrelo exited"
