#!/bin/bash
# A phone's and a camera's folder in one (HEIC as a grid, with a thumbnail item and turned by
# irot plus Exif orientation 6; AVIF, WebP, animated WebP, JPEG XL, GIF, JP2, DNG), made by the
# real encoders, loads with a picture in every cell, upright and not mirrored: each picture's
# quadrants (its own colour top left, white top right, black bottom left) are where they belong.
# Ctrl+Shift+T ("Nach Aufnahmezeit") then orders the cells by the times written into the files,
# those without a time last.
# Usage: mixed_folder.sh path/to/tavrelo path/to/mixedfolder
set -euo pipefail
# shellcheck source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

app=${1:?usage: $0 path/to/tavrelo path/to/mixedfolder}
writer=${2:?usage: $0 path/to/tavrelo path/to/mixedfolder}
e2e_init

mkdir "$work/pics"
status=0
QT_QPA_PLATFORM=offscreen "$writer" "$work/pics" >"$work/files.txt" || status=$?
if ((status == 77)); then
    echo "SKIP: $(tail -n1 "$work/files.txt")"
    exit 77
fi
((status == 0)) || fail "the fixtures could not be written"
names=() colours=() ranks=()
while read -r name colour rank; do
    names+=("$name") colours+=("$colour") ranks+=("$rank")
done <"$work/files.txt"
count=${#names[@]}

# The colours by capture time, then the files without one in name order.
by_time=()
for ((r = 0; r < count; ++r)); do
    for i in "${!ranks[@]}"; do
        [[ ${ranks[$i]} == "$r" ]] && by_time+=("${colours[$i]}")
    done
done
for i in "${!ranks[@]}"; do
    [[ ${ranks[$i]} == - ]] && by_time+=("${colours[$i]}")
done

# far RRGGBB RRGGBB: some channel differs by more than the lossy encoders' error.
far() {
    local a=$1 b=$2 k
    for k in 0 2 4; do
        local d=$((16#${a:$k:2} - 16#${b:$k:2}))
        ((d < 0)) && d=$((-d))
        ((d > 40)) && return 0
    done
    return 1
}

# Reads three points of each of the first $count cells: top left, top right and bottom left
# quadrant centres; sets $seen (one "TL TR BL" triple a cell).
read_quadrants() {
    local format="" i dx dy
    for ((i = 0; i < count; ++i)); do
        for dxy in "25 18" "75 18" "25 56"; do
            read -r dx dy <<<"$dxy"
            cell_point "$i" "$dx" "$dy"
            format+="%[hex:p{$px,$py}] "
        done
    done
    import -window root "$work/shot.png" 2>/dev/null || return 1
    local -a hex
    read -r -a hex < <(convert "$work/shot.png" -format "$format" info:) || true
    ((${#hex[@]} == count * 3)) || return 1
    seen=()
    for ((i = 0; i < count; ++i)); do
        seen+=("${hex[$((3 * i))]:0:6}/${hex[$((3 * i + 1))]:0:6}/${hex[$((3 * i + 2))]:0:6}")
    done
}

# quadrants_are COLOUR...: cell i shows COLOUR i top left, white top right, black bottom left.
quadrants_are() {
    local -a want=("$@")
    read_quadrants || return 1
    local i tl tr bl
    for ((i = 0; i < count; ++i)); do
        IFS=/ read -r tl tr bl <<<"${seen[$i]}"
        far "$tl" "${want[$i]}" && return 1
        far "$tr" ffffff && return 1
        far "$bl" 000000 && return 1
    done
    return 0
}

expect_quadrants() { # expect_quadrants MESSAGE COLOUR...
    local message=$1
    shift
    if ! wait_for quadrants_are "$@"; then
        read_quadrants || true
        fail "$message: want top left colours [$*]; cells show [${seen[*]:-?}]" \
            "(top left/top right/bottom left)"
    fi
}

start_xvfb
start_tavrelo "$app" "$work" "$work/pics"
columns=5
expect_quadrants "not every file shows its picture, upright" "${colours[@]}"
echo "ok: ${names[*]}: a picture each, upright and not mirrored"

xdotool windowfocus --sync "$window" key ctrl+shift+t
expect_quadrants "Nach Aufnahmezeit did not order by the files' capture times" "${by_time[@]}"
echo "ok: Ctrl+Shift+T orders them by capture time"

kill -0 "$app_pid" || fail "tavrelo exited"
