#!/bin/bash
# Starts tavrelo in its own Xvfb and loads a folder of twelve photos, IMG_1.jpg ... IMG_12.jpg,
# created out of order: they must show in name order (IMG_2 before IMG_10). Then
# "Sortieren" -> "Nach Aufnahmezeit" orders them by the capture times written into their EXIF,
# and Ctrl+Shift+N brings back the name order.
# Usage: sort_by_capture_time.sh path/to/tavrelo
set -euo pipefail
# shellcheck source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

app=${1:?usage: $0 path/to/tavrelo}
e2e_init exiv2 python3

# Picture i (IMG_<i+1>.jpg) has colour i and was taken at 08:00 + rank i hours.
colours=(ff0000 00ff00 0000ff ffff00 ff00ff 00ffff 800000 008000 000080 808000 800080 008080)
rank=(7 3 11 0 9 5 1 10 2 8 4 6)
mkdir "$work/pics"
for i in 5 11 0 7 2 9 4 1 10 3 8 6; do
    file=$work/pics/IMG_$((i + 1)).jpg
    convert -size 120x90 "xc:#${colours[$i]}" -quality 95 "jpg:$file"
    exiv2 -M"set Exif.Photo.DateTimeOriginal 2023:05:01 $(printf %02d $((8 + rank[i]))):00:00" \
        "$file"
done
by_capture=()
for ((r = 0; r < 12; ++r)); do
    for i in "${!rank[@]}"; do
        ((rank[i] == r)) && by_capture+=("${colours[$i]}")
    done
done

start_xvfb
start_tavrelo "$app" "$work/pics"
load_folder
# Two rows of seven show all twelve.
xdotool windowsize --sync "$window" 800 600
columns=7
expect_cells "folder not loaded in name order" "${colours[@]}" -
echo "ok: twelve photos in name order"

# "Sortieren" sits at (530, height - 25) with size 80 x 20; its menu opens on a click.
popups() { xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null | wc -l; }
windows=$(popups)
click_client 570 585
menu_open() { (($(popups) > windows)); }
wait_for menu_open || fail "the Sortieren menu did not open"
# The second entry: "Nach Aufnahmezeit".
xdotool key Down Down Return
expect_cells "not sorted by capture time" "${by_capture[@]}" -
echo "ok: Sortieren -> Nach Aufnahmezeit"

xdotool key ctrl+shift+n
expect_cells "Ctrl+Shift+N did not sort by name" "${colours[@]}" -
echo "ok: Ctrl+Shift+N sorts by name"

kill -0 "$app_pid" || fail "tavrelo exited"
