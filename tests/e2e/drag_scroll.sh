#!/bin/bash
# Dragging to a place scrolled out of view, in the real program: 60 pictures in an 800 x 600
# window (seven per row, nine rows, about five visible). The first is pressed, dragged to the
# board's lower edge and held still there for 5 s, then released in the empty space after the
# last entry, which only scrolling brings into view: it must land at the very end. Then, by
# keyboard, Home and Ctrl+End move the new first entry to the end as well. The order is read
# from the disk after each step, by renumbering with the proposed pattern.
# Usage: drag_scroll.sh path/to/tavrelo
set -euo pipefail
# shellcheck source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

app=${1:?usage: $0 path/to/tavrelo}
e2e_init python3

count=60
dir=$work/pics
mkdir "$dir"
numbered_pictures "$dir" p_ 2 "$count"

# "Umbennen" (350..430 at y h - 25), then Return accepts the proposed "image_$$$.%END%".
rename_all() { # rename_all SHIFT MESSAGE
    click_client 390 585
    local dialog
    dialog=$(find_window '^Dateinamen ändern$')
    [[ -n $dialog ]] || fail "rename dialog did not appear"
    xdotool windowfocus --sync "$dialog" key Return
    wait_for renumbered_as "$dir" "$count" "$1" >/dev/null \
        || fail "$2: $(renumbered_as "$dir" "$count" "$1")"
}

loaded() { ! xdotool search --onlyvisible --name '^Ordner einfügen$' >/dev/null 2>&1; }

start_xvfb
start_tavrelo "$app" "$dir" "$dir"
xdotool windowsize --sync "$window" 800 600
wait_for -t 60 loaded || fail "the folder did not load"
columns=7
expect_cells "the folder did not load" 3060c0 3060c0 3060c0 3060c0 3060c0 3060c0 3060c0

# The board's viewport: from (6, 6) in the client area, 563 high (565 minus its frame). Nine
# rows of 103 are 927 high, so the board scrolls by 364 at most. Held 4 px above the lower
# edge, inside the 30 px that scroll.
origin
cell_point 0 50 37
x0=$px y0=$py
edge_y=$((wy + 6 + 563 - 4))
# Once scrolled to the end, the last row (row 8) starts at 8 * 103 + 5 - 364 = 465 in the
# viewport; its column 5 is the empty space after the last entry (60 = 8 * 7 + 4).
end_x=$((wx + 6 + 5 + 5 * 105 + 50))
end_y=$((wy + 6 + 465 + 37))
drag_to "$x0" "$y0" "$end_x" "$end_y" $((wx + 400)) "$edge_y" 5
rename_all 1 "the first entry did not land at the very end"
echo "ok: held at the lower edge, the board scrolled; the first entry landed at the very end"

# Home highlights the first entry alone and scrolls back up; Ctrl+End moves it to the end.
xdotool windowfocus --sync "$window" key Home sleep 0.2 key ctrl+End
rename_all 2 "Ctrl+End did not move the highlighted entry to the end"
echo "ok: Ctrl+End moved the highlighted entry to the end"

kill -0 "$app_pid" || fail "tavrelo exited"
