#!/bin/bash
# A camera's folder of 30 shots, each a JPEG, a DNG (RAW+JPEG) and a sidecar IMG_<k>.xmp, loads
# as 30 entries showing the JPEGs in name order (a DNG or a sidecar on its own would take a
# cell). A drag reorders them, F2 and Return rename with the proposed "image_$$$.%END%": on disk
# every shot's three files then carry the number of its place, checked by their contents.
# Usage: shots.sh path/to/tavrelo path/to/mixedfolder
set -euo pipefail
# shellcheck source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

app=${1:?usage: $0 path/to/tavrelo path/to/mixedfolder}
writer=${2:?usage: $0 path/to/tavrelo path/to/mixedfolder}
e2e_init python3

count=30
dir=$work/pics
mkdir "$dir"
QT_QPA_PLATFORM=offscreen "$writer" --dng "$work/grey.dng" || fail "the DNG could not be written"
# Shot k: a JPEG of its own colour and the grey DNG, each ending in a line "<k>" after its
# data, so that every file is told apart by content; the sidecar names k too.
python3 - "$dir" "$work/grey.dng" "$count" <<'PY'
import colorsys, subprocess, sys
folder, dng, count = sys.argv[1], open(sys.argv[2], "rb").read(), int(sys.argv[3])
for k in range(1, count + 1):
    r, g, b = (int(c * 255) for c in colorsys.hsv_to_rgb((k * 0.6180339887) % 1, 1, 1 - (k % 3) * 0.3))
    jpeg = subprocess.run(["convert", "-size", "120x90", f"xc:#{r:02x}{g:02x}{b:02x}",
                           "-quality", "95", "jpg:-"], check=True, capture_output=True).stdout
    with open(f"{folder}/colours", "a") as f:
        f.write(f"{r:02x}{g:02x}{b:02x}\n")
    for name, data in ((f"IMG_{k}.JPG", jpeg), (f"IMG_{k}.DNG", dng)):
        with open(f"{folder}/{name}", "wb") as f:
            f.write(data + f"\n{k}\n".encode())
    with open(f"{folder}/IMG_{k}.xmp", "w") as f:
        f.write(f'<x:xmpmeta xmlns:x="adobe:ns:meta/"><!-- shot {k} --></x:xmpmeta>\n')
PY
mapfile -t colours <"$dir/colours"
rm "$dir/colours"
# board[p]: the shot number in place p.
board=()
for ((k = 1; k <= count; ++k)); do board+=("$k"); done
board_colours() {
    local k
    for k in "${board[@]}"; do printf '%s ' "${colours[$((k - 1))]}"; done
}

start_xvfb
start_tavrelo "$app" "$work" "$dir"
# Nine columns of four rows show all thirty.
xdotool windowsize --sync "$window" 1000 740
columns=9
# shellcheck disable=SC2046
expect_cells "not one entry per shot in name order" $(board_colours) -
echo "ok: 30 shots of 90 files are 30 entries"

# Shot 1 after shot 3.
drag_cell 0 2 after
board=(2 3 1 "${board[@]:3}")
# shellcheck disable=SC2046
expect_cells "the drag did not reorder" $(board_colours) -

xdotool windowfocus --sync "$window" key F2
dialog=$(find_window '^Dateinamen ändern$')
[[ -n $dialog ]] || fail "rename dialog did not appear"
xdotool windowfocus --sync "$dialog" key Return

# True when the folder holds exactly image_<p>.JPG, .DNG and .xmp for every place p, each the
# file of shot board[p]; otherwise prints what is wrong.
renamed() {
    python3 - "$dir" "${board[@]}" <<'PY'
import os, sys
folder, board = sys.argv[1], [int(k) for k in sys.argv[2:]]
want = {f"image_{p:03d}.{ext}" for p in range(len(board)) for ext in ("JPG", "DNG", "xmp")}
names = set(os.listdir(folder))
if names != want:
    print(f"{len(names)} names; unexpected {sorted(names - want)[:4]}, missing {sorted(want - names)[:4]}")
    sys.exit(1)
for p, k in enumerate(board):
    for ext in ("JPG", "DNG"):
        with open(f"{folder}/image_{p:03d}.{ext}", "rb") as f:
            if int(f.read().rsplit(b"\n", 2)[-2]) != k:
                print(f"image_{p:03d}.{ext} is not shot {k}'s")
                sys.exit(1)
    if f"shot {k} " not in open(f"{folder}/image_{p:03d}.xmp").read():
        print(f"image_{p:03d}.xmp is not shot {k}'s")
        sys.exit(1)
PY
}
wait_for renamed >/dev/null || fail "the shots were not renamed whole, in board order: $(renamed)"
echo "ok: every shot's JPEG, DNG and sidecar renamed together in board order"

kill -0 "$app_pid" || fail "tavrelo exited"
