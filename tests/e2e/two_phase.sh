#!/bin/bash
# Loads 200 JPEGs whose Exif thumbnails are deliberately another picture of the same
# proportions (grey): the board may show those first, but once the background refinement is
# done every cell must show its true picture. The window is made large enough for all 200.
# Usage: two_phase.sh path/to/tavrelo
set -euo pipefail
# shellcheck source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

app=${1:?usage: $0 path/to/tavrelo}
e2e_init python3

count=200
# Colours far from the previews' grey and from the board's background; a file takes colour
# k % 27, so that neighbours differ.
colours=()
for r in 00 60 ff; do
    for g in 00 60 ff; do
        for b in 00 60 ff; do
            colours+=("$r$g$b")
        done
    done
done
mkdir "$work/pics"
convert -size 160x120 xc:#808080 -quality 90 "jpeg:$work/preview.jpg"
for i in "${!colours[@]}"; do
    convert -size 800x600 "xc:#${colours[$i]}" -quality 90 "jpeg:$work/main$i.jpg"
done
# The Exif block: IFD0 (orientation 1) and IFD1 pointing at the preview's JPEG.
python3 - "$work" "$count" "${#colours[@]}" <<'PY'
import struct, sys
work, count, kinds = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
preview = open(f"{work}/preview.jpg", "rb").read()
tiff = b"MM\0*" + struct.pack(">I", 8)
tiff += struct.pack(">H", 1) + struct.pack(">HHIHH", 0x0112, 3, 1, 1, 0) + struct.pack(">I", 26)
tiff += struct.pack(">H", 2) + struct.pack(">HHII", 0x0201, 4, 1, 56)
tiff += struct.pack(">HHII", 0x0202, 4, 1, len(preview)) + struct.pack(">I", 0) + preview
app1 = b"\xff\xe1" + struct.pack(">H", 2 + 6 + len(tiff)) + b"Exif\0\0" + tiff
for k in range(count):
    main = open(f"{work}/main{k % kinds}.jpg", "rb").read()
    with open(f"{work}/pics/c{k}.jpg", "wb") as f:
        f.write(main[:2] + app1 + main[2:])
PY
mapfile -t order < <(dir_order "$work/pics")
((${#order[@]} == count)) || fail "expected $count pictures, found ${#order[@]}"
expected=()
for name in "${order[@]}"; do
    k=${name//[^0-9]/}
    expected+=("${colours[$((k % ${#colours[@]}))]}")
done

start_xvfb 2300x1300
start_tavrelo "$app" "$work/pics"
load_folder

# 20 columns of 105 px (the board's inner width is the window's less 30) and 10 rows of 103.
columns=20
xdotool windowsize --sync "$window" $((30 + 5 + columns * 105)) 1200
expect_cells "the true pictures did not replace the previews" "${expected[@]}"
echo "ok: all $count cells show their true pictures once refined"

kill -0 "$app_pid" || fail "tavrelo exited"
