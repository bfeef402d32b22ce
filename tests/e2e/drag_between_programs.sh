#!/bin/bash
# Drag and drop between the real program and a second one (dndpeer) over XDND, both ways:
# thumbnails dragged onto the peer's drop target arrive there as their exact paths in board
# order and leave the board, which lays out again; files dragged from the peer onto the board
# are inserted as a block at the cell they were dropped on; a drop on a window that refuses it
# changes nothing. Solid-colour pictures tell the order by pixel colour.
# Usage: drag_between_programs.sh path/to/tavrelo path/to/dndpeer
set -euo pipefail
# shellcheck source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

app=${1:?usage: $0 path/to/tavrelo path/to/dndpeer}
peer=${2:?usage: $0 path/to/tavrelo path/to/dndpeer}
e2e_init cmp

mkdir "$work/pics" "$work/more"
coloured_pictures "$work/pics" "Bild"$'\xff'" #" " %.png" ff0000 00ff00 0000ff ffff00 ff00ff 00ffff
read -r A B C D E F <<<"${board[*]}"
# The files that come in from the peer. All names here need percent-encoding in the URI list,
# and some are not UTF-8.
G=808080
H=ffffff
incoming=("$work/more/grey #1 %20.png" "$work/more/white"$'\xfe'" 100%.png")
convert -size 120x90 "xc:#$G" "${incoming[0]}"
convert -size 120x90 "xc:#$H" "${incoming[1]}"

start_xvfb
start_tavrelo "$app" "$work/pics"
# The peers stand to the right of the main window (615 x 300 at 5, 5).
start_logged target "$peer" --target "$work/dropped" --place 640,40,380,300
[[ -n $(find_window '^dndpeer target$') ]] || fail "peer drop target did not appear"
start_logged source "$peer" --source "${incoming[@]}" --place 640,400,380,300
[[ -n $(find_window '^dndpeer source$') ]] || fail "peer drag source did not appear"

load_folder
expect_cells "folder not loaded in directory order" $A $B $C $D $E $F -

# Out: B onto the peer's drop target.
cell_point 1 50 37
drag_to $px $py 830 190
# True when the peer has received exactly these paths, NUL-terminated, in this order.
peer_received() {
    [[ -f $work/dropped ]] && cmp -s "$work/dropped" <(printf '%s\0' "$@")
}
wait_for peer_received "$work/pics/${names[1]}" \
    || fail "peer received [$(tr '\0' '|' <"$work/dropped" 2>/dev/null)], want B's path"
expect_cells "board not laid out again after B left" $A $C $D $E $F -
[[ -f $work/pics/${names[1]} ]] || fail "the dragged-out file is gone from its folder"
echo "ok: a thumbnail dragged out arrives as its path and leaves the board, which closes up"

# A window that refuses the drop (the peer's source window takes none): nothing changes, which
# the next step confirms, as any late removal would come before its effect.
cell_point 0 50 37
drag_to $px $py 830 550

# In: the peer's two files onto the left half of the third cell (D), as one block.
cell_point 2 25 37
drag_to 830 550 $px $py
expect_cells "files from the peer not inserted before D" $A $C $G $H $D $E $F -
peer_received "$work/pics/${names[1]}" || fail "peer received more after the first drop"
echo "ok: a drag onto a refusing window changes nothing"
echo "ok: files dragged in are inserted as a block at the cell they were dropped on"

# Out, a group: H, then Shift-click on D; dragging H carries both, in board order.
select_range 3 4
cell_point 3 50 37
drag_to $px $py 830 190
wait_for peer_received "$work/pics/${names[1]}" "${incoming[1]}" "$work/pics/${names[3]}" \
    || fail "peer received [$(tr '\0' '|' <"$work/dropped")], want B, then H and D"
expect_cells "board not laid out again after H and D left" $A $C $G $E $F -
echo "ok: a group dragged out arrives in board order and leaves the board"

kill -0 "$app_pid" || fail "tavrelo exited"
