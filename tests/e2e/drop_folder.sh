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

start_file_manager "$work/fm"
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
