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
start_file_manager "$work/fm"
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
