#!/bin/bash
# Renumbers a folder of already numbered pictures after a reorder, in the real program: load
# image_000.png .. image_004.png (each a solid colour), drag a thumbnail elsewhere, press
# "Umbennen" and accept the proposed "image_$$$.%END%" with Return. Then image_00k.png must
# hold the picture of the k-th cell, no other file may exist, and each caption must show the
# new name. A second reorder and rename in the same run must work as well, which it only can
# when the board follows the new names.
# Usage: rename.sh path/to/tavrelo
set -euo pipefail
# shellcheck source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

app=${1:?usage: $0 path/to/tavrelo}
e2e_init md5sum compare

palette=(ff0000 00ff00 0000ff ffff00 ff00ff)
dir=$work/pics
mkdir "$dir" "$work/ref"
declare -A colour sum
for i in "${!palette[@]}"; do
    name=$(printf 'image_%03d.png' "$i")
    convert -size 120x90 "xc:#${palette[$i]}" "$dir/$name"
    colour[$name]=${palette[$i]}
    sum[$name]=$(md5sum <"$dir/$name")
done
# board: the original name of the file in each cell, in board order.
mapfile -t board < <(dir_order "$dir")
((${#board[@]} == 5)) || fail "expected 5 pictures, found ${#board[@]}"

board_colours() {
    local name
    for name in "${board[@]}"; do printf '%s ' "${colour[$name]}"; done
}

# Moves cell FROM before (or after) cell TO in $board, as a drop there does.
move_in_board() { # move_in_board FROM TO before|after
    local from=$1 gap=$2 moved=${board[$1]}
    [[ $3 == after ]] && gap=$((gap + 1))
    ((from < gap)) && gap=$((gap - 1))
    local -a rest=("${board[@]:0:from}" "${board[@]:from+1}")
    board=("${rest[@]:0:gap}" "$moved" "${rest[@]:gap}")
}

# Screen rectangle of cell i's caption (100 x 20 below the 100 x 75 image cell).
caption_geometry() { # caption_geometry I: prints WxH+X+Y
    cell_point "$1" 0 75
    echo "100x20+$px+$py"
}

# True when the caption of every cell k looks exactly like the caption that image_00k.png had
# when the folder was loaded.
captions_follow() {
    import -window root "$work/shot.png" 2>/dev/null || return 1
    local k
    for k in "${!board[@]}"; do
        convert "$work/shot.png" -crop "$(caption_geometry "$k")" +repage "$work/caption.png"
        compare -metric AE "$work/caption.png" "$work/ref/image_00$k.png" null: 2>/dev/null \
            || return 1
    done
}

# True when the folder holds exactly image_000.png .. image_004.png and file k is the
# original file of cell k, byte for byte. An error dialog ends the wait at once.
disk_follows() {
    if xdotool search --onlyvisible --name '^Fehler!$' >/dev/null; then
        fail "the rename reported an error"
    fi
    local -a names
    mapfile -t names < <(ls -A "$dir" | sort)
    local -a want=()
    local k
    for k in "${!board[@]}"; do want+=("image_00$k.png"); done
    [[ ${names[*]} == "${want[*]}" ]] || return 1
    for k in "${!board[@]}"; do
        [[ $(md5sum <"$dir/image_00$k.png") == "${sum[${board[$k]}]}" ]] || return 1
    done
}

# "Umbennen" (350..430 at y 275), then Return in its dialog to accept the proposed pattern.
rename_all() {
    click_client 390 285
    local dialog
    dialog=$(find_window '^Dateinamen ändern$')
    [[ -n $dialog ]] || fail "rename dialog did not appear"
    xdotool windowfocus --sync "$dialog" key Return
    wait_for disk_follows || fail "files on disk do not follow the board: $(ls -A "$dir" | tr '\n' ' ')"
    # The board follows: each entry's path, and so its caption, is the new name. The new
    # names are now in board order, so the original names mark the order from here on.
    local k
    local -a sums=() colours=()
    for k in "${!board[@]}"; do
        sums+=("${sum[${board[$k]}]}")
        colours+=("${colour[${board[$k]}]}")
    done
    for k in "${!board[@]}"; do
        sum[image_00$k.png]=${sums[$k]}
        colour[image_00$k.png]=${colours[$k]}
        board[$k]=image_00$k.png
    done
    wait_for captions_follow || fail "captions do not show the new names"
}

start_xvfb
start_tavrelo "$app" "$dir"
load_folder
# shellcheck disable=SC2046
expect_cells "folder not loaded in directory order" $(board_colours) -

# Each name's caption as drawn at load, to recognise it in another cell later.
import -window root "$work/shot.png"
for k in "${!board[@]}"; do
    convert "$work/shot.png" -crop "$(caption_geometry "$k")" +repage "$work/ref/${board[$k]}"
done
for ((k = 1; k < ${#board[@]}; ++k)); do
    ! compare -metric AE "$work/ref/image_000.png" "$work/ref/image_00$k.png" null: 2>/dev/null \
        || fail "captions image_000.png and image_00$k.png look alike; the caption check is void"
done

# Round 1: a move that leaves the names out of order whatever order the folder listed them
# in, then renumber.
in_name_order() {
    local k
    for k in "${!board[@]}"; do [[ ${board[$k]} == "image_00$k.png" ]] || return 1; done
}
listed=("${board[@]}")
for move in "0 2 after" "0 3 after" "4 0 before"; do
    board=("${listed[@]}")
    # shellcheck disable=SC2086
    move_in_board $move
    in_name_order || break
done
# shellcheck disable=SC2086
drag_cell $move
# shellcheck disable=SC2046
expect_cells "drag did not reorder" $(board_colours) -
rename_all
echo "ok: renumbered in board order after a drag; captions show the new names"

# Round 2: the last cell before the second, then renumber again.
drag_cell 4 1 before
move_in_board 4 1 before
# shellcheck disable=SC2046
expect_cells "second drag did not reorder" $(board_colours) -
rename_all
echo "ok: a second reorder and rename in the same run work too"

kill -0 "$app_pid" || fail "tavrelo exited"
