#!/bin/bash
# Starts tavrelo in its own Xvfb, loads a folder of solid-colour pictures through "Ordner laden"
# and Qt's folder dialog (opened in that folder), checks by pixel colour that each picture
# stands in its cell, in name order, then resizes the window and checks the re-flow (five per
# row at 615 x 300, seven at 800 x 600).
# Usage: load_and_resize.sh path/to/tavrelo
set -euo pipefail
# shellcheck source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

app=${1:?usage: $0 path/to/tavrelo}
e2e_init

# Nine pictures, larger than a thumbnail so that they are scaled on the way.
colours=(ff0000 00ff00 0000ff ffff00 ff00ff 00ffff 800000 008000 000080)
mkdir "$work/pics"
for i in "${!colours[@]}"; do
    convert -size 200x150 "xc:#${colours[$i]}" "$work/pics/c$i.png"
done
mapfile -t order < <(dir_order "$work/pics")
((${#order[@]} == 9)) || fail "expected 9 pictures, found ${#order[@]}"
expected=()
for name in "${order[@]}"; do
    expected+=("${colours[${name//[^0-9]/}]}")
done

start_xvfb
start_tavrelo "$app" "$work/pics"
load_folder

columns=5
expect_cells "pictures not in their cells at 615 x 300 (five per row)" "${expected[@]}" -
echo "ok: nine pictures in name order, five per row"

xdotool windowsize "$window" 800 600
columns=7
expect_cells "pictures not re-flowed at 800 x 600 (seven per row)" "${expected[@]}" -
echo "ok: re-flowed to seven per row"

kill -0 "$app_pid" || fail "tavrelo exited"
