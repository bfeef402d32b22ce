#!/bin/bash
# Drag and drop between the real program and a real file manager (pcmanfm), both ways: a
# thumbnail dropped into the file manager's folder view is copied there byte for byte and
# leaves the board, which lays out again; the file dragged back from the file manager is
# inserted at the cell it was dropped on. Names with a space, '#', '%' and a byte that is not
# UTF-8 cross both ways.
# Usage: drag_file_manager.sh path/to/tavrelo
set -euo pipefail
# shellcheck source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

app=${1:?usage: $0 path/to/tavrelo}
e2e_init pcmanfm cmp

mkdir "$work/pics" "$work/fm" "$work/home" "$work/run"
chmod 700 "$work/run"
coloured_pictures "$work/pics" "Bild"$'\xff'" #" " %.png" ff0000 00ff00 0000ff ffff00 ff00ff
read -r A B C D E <<<"${board[*]}"

start_xvfb
start_tavrelo "$app" "$work/pics"
load_folder
expect_cells "folder not loaded in directory order" $A $B $C $D $E -

# The file manager below the main window (615 x 300 at 5, 5), on an empty folder, with its
# settings, caches and socket kept inside the test's folder.
start_logged pcmanfm env HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" \
    XDG_CACHE_HOME="$work/home/.cache" XDG_DATA_HOME="$work/home/.local/share" \
    XDG_RUNTIME_DIR="$work/run" pcmanfm "$work/fm"
fm=$(find_window '^fm$')
[[ -n $fm ]] || fail "file manager window did not appear"
xdotool windowmove --sync "$fm" 0 320 windowsize --sync "$fm" 590 440
fm_point() { # fm_point X Y: screen point at window coordinates of the file manager
    # shellcheck disable=SC2034 # all set by the eval
    local X Y WIDTH HEIGHT SCREEN WINDOW
    eval "$(xdotool getwindowgeometry --shell "$fm")"
    fx=$((X + $1))
    fy=$((Y + $2))
}
# Its folder view starts about 155 px from the left and 65 px from the top; the first icon
# stands near (205, 95), and the view is white where there is none.
fm_shows_icon() {
    fm_point 205 95
    import -window root "$work/shot.png" 2>/dev/null || return 1
    local hex
    hex=$(convert "$work/shot.png" -format "%[hex:p{$fx,$fy}]" info:) || return 1
    ! near "${hex:0:6}" ffffff
}
fm_point 205 95
fm_shows_icon && fail "file manager shows an icon in an empty folder at ($fx, $fy)"

# Out: C into an empty part of the folder view. The file manager copies it, as only a copy
# is offered.
cell_point 2 50 37
x0=$px y0=$py
fm_point 420 250
drag_to $x0 $y0 $fx $fy
copied="$work/fm/${names[2]}"
wait_for test -f "$copied" || fail "the file did not arrive in the file manager's folder"
expect_cells "board not laid out again after C left" $A $B $D $E -
wait_for cmp -s "$copied" "$work/pics/${names[2]}" || fail "the copy differs from its original"
echo "ok: a thumbnail dropped into the file manager is copied there and leaves the board"

# In: the copy, dragged from the file manager's view onto the left half of the first cell.
wait_for fm_shows_icon || fail "file manager does not show the copied file"
fm_point 205 95
x0=$fx y0=$fy
cell_point 0 25 37
drag_to $x0 $y0 $px $py
expect_cells "file from the file manager not inserted before A" $C $A $B $D $E -
[[ -f $copied ]] || fail "the file manager moved the file away instead of lending it"
echo "ok: a file dragged from the file manager is inserted at the cell it was dropped on"

kill -0 "$app_pid" || fail "tavrelo exited"
