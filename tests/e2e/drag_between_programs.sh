#!/bin/bash
# Drag and drop between the real program and a second one (dndpeer) over XDND, both ways:
# a thumbnail dragged onto the peer's drop target arrives there as its exact path and leaves
# the board, which lays out again; a file dragged from the peer onto the board is inserted at
# the cell it was dropped on; a drop on a window that refuses it changes nothing. Solid-colour
# pictures tell the order by pixel colour.
# Usage: drag_between_programs.sh path/to/tavrelo path/to/dndpeer
set -euo pipefail
# shellcheck source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

app=${1:?usage: $0 path/to/tavrelo path/to/dndpeer}
peer=${2:?usage: $0 path/to/tavrelo path/to/dndpeer}
e2e_init

palette=(ff0000 00ff00 0000ff ffff00 ff00ff 00ffff)
mkdir "$work/pics" "$work/more"
for i in "${!palette[@]}"; do
    convert -size 120x90 "xc:#${palette[$i]}" "$work/pics/Bild #$i %.png"
done
names=()
board=()
while read -r name; do
    names+=("$name")
    board+=("${palette[${name//[^0-9]/}]}")
done < <(dir_order "$work/pics")
((${#board[@]} == 6)) || fail "expected 6 pictures, found ${#board[@]}"
read -r A B C D E F <<<"${board[*]}"
# The file that comes in from the peer; its name needs percent-encoding in the URI list.
G=808080
incoming="$work/more/grey #1 %20.png"
convert -size 120x90 "xc:#$G" "$incoming"

start_xvfb
start_tavrelo "$app" "$work/pics"
# The peers stand to the right of the main window (530 x 300 at 5, 5).
start_logged target "$peer" --target "$work/dropped" --place 600,40,380,300
[[ -n $(find_window '^dndpeer target$') ]] || fail "peer drop target did not appear"
start_logged source "$peer" --source "$incoming" --place 600,400,380,300
[[ -n $(find_window '^dndpeer source$') ]] || fail "peer drag source did not appear"

load_folder
expect_cells "folder not loaded in directory order" $A $B $C $D $E $F -

# Out: B onto the peer's drop target.
cell_point 1 50 37
drag_to $px $py 790 190
arrived() { [[ -s $work/dropped ]]; }
wait_for arrived || fail "nothing arrived at the peer"
expected_bytes=$(printf '%s\0' "$work/pics/${names[1]}" | od -An -c)
got=$(od -An -c <"$work/dropped")
[[ $got == "$expected_bytes" ]] || fail "peer received [$got], want [$expected_bytes]"
expect_cells "board not laid out again after B left" $A $C $D $E $F -
[[ -f $work/pics/${names[1]} ]] || fail "the dragged-out file is gone from its folder"
echo "ok: a thumbnail dragged out arrives as its path and leaves the board, which closes up"

# A window that refuses the drop (the peer's source window takes none): nothing changes, which
# the next step confirms, as any late removal would come before its effect.
cell_point 0 50 37
drag_to $px $py 790 550

# In: the peer's file onto the left half of the third cell (D).
cell_point 2 25 37
drag_to 790 550 $px $py
expect_cells "file from the peer not inserted before D" $A $C $G $D $E $F -
got=$(od -An -c <"$work/dropped")
[[ $got == "$expected_bytes" ]] || fail "peer received more after the first drop: [$got]"
echo "ok: a drag onto a refusing window changes nothing"
echo "ok: a file dragged in is inserted at the cell it was dropped on"

kill -0 "$app_pid" || fail "tavrelo exited"
