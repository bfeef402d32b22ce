#!/bin/bash
# A 2:3 portrait among landscape pictures keeps its proportions on the board: its one-pixel
# green border, found in a screenshot of the real window, is a 2:3 box (to within a pixel),
# centred in its 100 x 75 cell and inside it; the landscape pictures beside it still fill
# their cells.
# Usage: true_proportions.sh path/to/tavrelo
set -euo pipefail
# shellcheck source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

app=${1:?usage: $0 path/to/tavrelo}
e2e_init

mkdir "$work/pics"
convert -size 160x120 xc:#ff0000 "png:$work/pics/a.png"
# 200 x 300: black inside a one-pixel green border.
convert -size 198x298 xc:black -bordercolor '#00ff00' -border 1 "png:$work/pics/b.png"
convert -size 160x120 xc:#0000ff "png:$work/pics/c.png"

start_xvfb
start_tavrelo "$app" "$work" "$work/pics"
# The portrait's centre is black; beside it the cell shows the board.
expect_cells "pictures not in their cells" ff0000 000000 0000ff -

# green_box: the bounding box of the greenish pixels in cell 1 (board-relative x, y, w, h).
green_box() {
    cell_point 1 0 0
    import -window root "$work/shot.png" 2>/dev/null || return 1
    box=$(convert "$work/shot.png" -crop "100x75+$px+$py" +repage txt:- | awk -F'[ ,:()]+' '
        NR > 1 && $4 - ($3 > $5 ? $3 : $5) > 40 {
            if (n == 0 || $1 < x0) x0 = $1; if (n == 0 || $1 > x1) x1 = $1
            if (n == 0 || $2 < y0) y0 = $2; if (n == 0 || $2 > y1) y1 = $2; n++
        }
        END { if (n) print x0, y0, x1 - x0 + 1, y1 - y0 + 1 }')
    [[ -n $box ]]
}
wait_for green_box || fail "no green border in the portrait's cell"
read -r bx by bw bh <<<"$box"
echo "border box in the cell: ${bw}x${bh} at ($bx, $by)"
# 2:3 to within a pixel, as high as the cell, centred.
((bh == 75)) || fail "the portrait is $bh high, not the cell's 75"
((bw * 3 - bh * 2 <= 3 && bh * 2 - bw * 3 <= 3)) || fail "${bw}x${bh} is not 2:3"
((bx >= 0 && by >= 0 && bx + bw <= 100 && by + bh <= 75)) || fail "the box leaves the cell"
((bx * 2 - (100 - bw) <= 1 && (100 - bw) - bx * 2 <= 1)) || fail "not centred: x $bx, width $bw"
echo "ok: the 2:3 portrait keeps its proportions inside its cell"

kill -0 "$app_pid" || fail "tavrelo exited"
