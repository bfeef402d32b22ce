#!/bin/bash
# A folder dragged from a real file manager (pcmanfm) onto the board adds the folder's
# pictures at the drop point, in the order "Ordner hinzufügen" adds them, and never becomes an
# entry of its own. The board itself comes from the command line.
# Usage: drop_folder.sh path/to/tavrelo
set -euo pipefail
# shellcheck source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

app=${1:?usage: $0 path/to/tavrelo}
e2e_init pcmanfm

mkdir -p "$work/pics" "$work/fm/Urlaub" "$work/home" "$work/run"
chmod 700 "$work/run"
coloured_pictures "$work/pics" p .png ff0000 00ff00 0000ff
read -r A B C <<<"${board[*]}"
coloured_pictures "$work/fm/Urlaub" u .png ffff00 ff00ff 00ffff
read -r X Y Z <<<"${board[*]}"

start_xvfb
start_tavrelo "$app" "$work" "$work/pics"
expect_cells "folder on the command line not loaded" $A $B $C -

start_logged pcmanfm env HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" \
    XDG_CACHE_HOME="$work/home/.cache" XDG_DATA_HOME="$work/home/.local/share" \
    XDG_RUNTIME_DIR="$work/run" pcmanfm "$work/fm"
fm=$(find_window '^fm$')
[[ -n $fm ]] || fail "file manager window did not appear"
xdotool windowmove --sync "$fm" 0 320 windowsize --sync "$fm" 590 440
# The folder's icon stands near (205, 95) of the file manager's window; the view is white
# where there is none.
fm_point() { # fm_point X Y: screen point at window coordinates of the file manager
    # shellcheck disable=SC2034 # all set by the eval
    local X Y WIDTH HEIGHT SCREEN WINDOW
    eval "$(xdotool getwindowgeometry --shell "$fm")"
    fx=$((X + $1))
    fy=$((Y + $2))
}
fm_shows_icon() {
    fm_point 205 95
    import -window root "$work/shot.png" 2>/dev/null || return 1
    local hex
    hex=$(convert "$work/shot.png" -format "%[hex:p{$fx,$fy}]" info:) || return 1
    ! near "${hex:0:6}" ffffff
}
wait_for fm_shows_icon || fail "file manager does not show the folder"

# Onto the left half of the second cell: the folder's pictures go between A and B.
fm_point 205 95
x0=$fx y0=$fy
cell_point 1 25 37
drag_to $x0 $y0 $px $py
expect_cells "dropped folder's pictures not inserted before B" $A $X $Y $Z $B $C -
[[ -d $work/fm/Urlaub ]] || fail "the folder was moved"
echo "ok: a folder dropped from the file manager adds its pictures at the drop point"
kill -0 "$app_pid" || fail "tavrelo exited"
