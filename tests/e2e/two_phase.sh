#!/bin/bash
# Loads JPEGs whose Exif thumbnails are deliberately another picture of the same proportions
# (grey): the board may show those first, but once the background refinement is done every
# cell must show its true picture.
# Usage: two_phase.sh path/to/tavrelo
set -euo pipefail
# shellcheck source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

app=${1:?usage: $0 path/to/tavrelo}
e2e_init python3

colours=(ff0000 00ff00 0000ff ffff00 ff00ff 00ffff 800000 008000 000080 808000)
mkdir "$work/pics"
convert -size 160x120 xc:#808080 -quality 90 "jpeg:$work/preview.jpg"
for i in "${!colours[@]}"; do
    convert -size 1600x1200 "xc:#${colours[$i]}" -quality 90 "jpeg:$work/main$i.jpg"
done
# The Exif block: IFD0 (orientation 1) and IFD1 pointing at the preview's JPEG.
python3 - "$work" "${#colours[@]}" <<'PY'
import struct, sys
work, count = sys.argv[1], int(sys.argv[2])
preview = open(f"{work}/preview.jpg", "rb").read()
tiff = b"MM\0*" + struct.pack(">I", 8)
tiff += struct.pack(">H", 1) + struct.pack(">HHIHH", 0x0112, 3, 1, 1, 0) + struct.pack(">I", 26)
tiff += struct.pack(">H", 2) + struct.pack(">HHII", 0x0201, 4, 1, 56)
tiff += struct.pack(">HHII", 0x0202, 4, 1, len(preview)) + struct.pack(">I", 0) + preview
app1 = b"\xff\xe1" + struct.pack(">H", 2 + 6 + len(tiff)) + b"Exif\0\0" + tiff
for i in range(count):
    main = open(f"{work}/main{i}.jpg", "rb").read()
    with open(f"{work}/pics/c{i}.jpg", "wb") as f:
        f.write(main[:2] + app1 + main[2:])
PY
mapfile -t order < <(dir_order "$work/pics")
((${#order[@]} == 10)) || fail "expected 10 pictures, found ${#order[@]}"
expected=()
for name in "${order[@]}"; do
    expected+=("${colours[${name//[^0-9]/}]}")
done

start_xvfb
start_tavrelo "$app" "$work/pics"
load_folder

columns=5
expect_cells "the true pictures did not replace the previews" "${expected[@]}"
echo "ok: every cell shows its true picture once refined"

kill -0 "$app_pid" || fail "tavrelo exited"
