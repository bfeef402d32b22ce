#!/bin/bash
# Reorders thumbnails by dragging in the real program: one thumbnail onto the right half of
# another, a Shift-selected group onto the left half of a third; a drag cancelled with Escape,
# and ones released over no drop target, the size field or a button must change nothing. Six
# solid-colour pictures tell the order by pixel colour.
# Usage: drag_reorder.sh path/to/tavrelo
set -euo pipefail
# shellcheck source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

app=${1:?usage: $0 path/to/tavrelo}
e2e_init

mkdir "$work/pics"
# board holds the colour of each cell as the board should show it.
coloured_pictures "$work/pics" c .png ff0000 00ff00 0000ff ffff00 ff00ff 00ffff
read -r A B C D E F <<<"${board[*]}"

start_xvfb
start_tavrelo "$app" "$work/pics"
load_folder
expect_cells "folder not loaded in directory order" $A $B $C $D $E $F -

# One thumbnail: A onto the right half of D lands between D and E.
drag_cell 0 3 after
expect_cells "A dragged after D" $B $C $D $A $E $F -
echo "ok: one thumbnail moved into the gap after the cell it was dropped on"

# A group: C, then Shift-click on D selects C and D; dragging C carries both, in board order,
# and the block lands before B.
select_range 1 2
drag_cell 1 0 before
expect_cells "C and D dragged before B" $C $D $B $A $E $F -
echo "ok: a selected group moved as one block before the cell it was dropped on"

# Escape during a drag: the drag ends and nothing moves.
cell_point 4 50 37
x0=$px y0=$py
cell_point 0 25 37
xdotool mousemove $x0 $y0 sleep 0.1 mousedown 1 sleep 0.1 \
    mousemove $((x0 + 8)) $((y0 + 8)) sleep 0.1 mousemove $((x0 + 20)) $((y0 + 20)) sleep 0.1 \
    mousemove $px $py sleep 0.1 mousemove $((px + 1)) $py sleep 0.2 \
    key Escape sleep 0.2 mouseup 1
# A release where no window takes drops (the bare root window of the X server).
drag_to $x0 $y0 900 700
# Releases on our own window outside the board: the size field (435..495 at y 275) and the
# "Umbennen" button (350..430) refuse drops.
origin
drag_to $x0 $y0 $((wx + 465)) $((wy + 285))
drag_to $x0 $y0 $((wx + 390)) $((wy + 285))
# All must have left the board as it was; a last drag on top shows that, since any late
# move from them would come before its effect.
drag_cell 4 0 before
expect_cells "Escape or a refused release changed the board" $E $C $D $B $A $F -
echo "ok: Escape during a drag, and releases over no target, the size field and a button"
echo "    change nothing"

kill -0 "$app_pid" || fail "tavrelo exited"
