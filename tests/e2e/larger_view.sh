#!/bin/bash
# The larger view in the real program. 30 pictures, among them a 2:3 portrait with a
# one-pixel green border: a double click on the portrait shows it larger, its border's box in
# a screenshot still 2:3 (to within a pixel) and higher than the thumbnail's; Right twice,
# Ctrl+Right once and Escape move the photo two places on by one, and a rename puts the files
# on disk in that order. Then at QT_SCALE_FACTOR=2 a portrait as large as the view's picture
# area in device pixels is shown pixel for pixel: its border is one device pixel wide.
# Usage: larger_view.sh path/to/tavrelo
set -euo pipefail
# shellcheck source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

app=${1:?usage: $0 path/to/tavrelo}
e2e_init md5sum

dir=$work/pics
mkdir "$dir"
numbered_pictures "$dir" img 2 29
# img05x.png follows img05.png: the board's seventh picture. Grey inside a green border.
convert -size 398x598 xc:#808080 -bordercolor '#00ff00' -border 1 "png:$dir/img05x.png"
mapfile -t names < <(dir_order "$dir")
((${#names[@]} == 30)) || fail "expected 30 pictures, found ${#names[@]}"
portrait=6
[[ ${names[$portrait]} == img05x.png ]] || fail "the portrait is not seventh: ${names[*]}"
declare -A sum
for name in "${names[@]}"; do sum[$name]=$(md5sum <"$dir/$name"); done

# green_box X Y W H: the bounding box of the greenish pixels in that screen rectangle, as
# "x y w h" relative to it, in $box.
green_box() {
    import -window root "$work/shot.png" 2>/dev/null || return 1
    box=$(convert "$work/shot.png" -crop "$3x$4+$1+$2" +repage txt:- | awk -F'[ ,:()]+' '
        NR > 1 && $4 - ($3 > $5 ? $3 : $5) > 40 {
            if (n == 0 || $1 < x0) x0 = $1; if (n == 0 || $1 > x1) x1 = $1
            if (n == 0 || $2 < y0) y0 = $2; if (n == 0 || $2 > y1) y1 = $2; n++
        }
        END { if (n) print x0, y0, x1 - x0 + 1, y1 - y0 + 1 }')
    [[ -n $box ]]
}

pixel() { # pixel X Y: RRGGBB of the last screenshot at a screen point
    convert "$work/shot.png" -format "%[hex:p{$1,$2}]" info: | cut -c1-6
}

start_xvfb
start_tavrelo "$app" "$work" "$dir"
xdotool windowfocus --sync "$window"
portrait_loaded() {
    cell_point $portrait 0 0
    green_box "$px" "$py" 100 75
}
wait_for portrait_loaded || fail "the portrait's thumbnail did not appear"
read -r _ _ tw th <<<"$box"
echo "thumbnail's border box: ${tw}x${th}"

cell_point $portrait 50 37
xdotool mousemove "$px" "$py" click --repeat 2 --delay 80 1
# The view fills the client area (615 x 300); its caption takes the bottom 24 pixels. Wait
# for the full picture: its border is sharp, so two pixels inside it the grey begins.
full_picture() {
    origin
    green_box "$wx" "$wy" 615 276 || return 1
    read -r bx by bw bh <<<"$box"
    near "$(pixel $((wx + bx + 2)) $((wy + by + bh / 2)))" 808080
}
wait_for full_picture || fail "the larger view did not show the full picture (box: ${box:-none})"
echo "larger view's border box: ${bw}x${bh} at ($bx, $by)"
((bw * 3 - bh * 2 <= 3 && bh * 2 - bw * 3 <= 3)) || fail "${bw}x${bh} is not 2:3"
((bh > th && bw > tw)) || fail "${bw}x${bh} is not larger than the thumbnail's ${tw}x${th}"
echo "ok: the larger view keeps the portrait's 2:3 and is larger than its thumbnail"

# Two steps on, then the photo shown there one place further; back to the board.
xdotool key --delay 150 Right Right ctrl+Right Escape
board_back() { cells_are 3060c0 3060c0; }
wait_for board_back || fail "Escape did not go back to the board"
order=("${names[@]}")
order[8]=${names[9]}
order[9]=${names[8]}

# "Umbennen" (350..430 at y 275), then Return in its dialog to accept "image_$$$.%END%".
click_client 390 285
dialog=$(find_window '^Dateinamen ändern$')
[[ -n $dialog ]] || fail "rename dialog did not appear"
xdotool windowfocus --sync "$dialog" key Return
disk_follows() {
    local k name
    for k in "${!order[@]}"; do
        name=$(printf 'image_%03d.png' "$k")
        [[ -f $dir/$name && $(md5sum <"$dir/$name") == "${sum[${order[$k]}]}" ]] || return 1
    done
    (($(ls -A "$dir" | wc -l) == 30))
}
wait_for disk_follows || fail "files on disk are not in the order shown: $(ls -A "$dir" | tr '\n' ' ')"
echo "ok: stepped twice, moved once by Ctrl+Right, renamed in that order"
kill "$app_pid"
wait "$app_pid" 2>/dev/null || true

# At twice the device pixels the window is resized to 900 x 600 device pixels: a picture
# area of 900 x 552, which a 368 x 552 portrait fills in height exactly.
big=$work/big
mkdir "$big"
convert -size 366x550 xc:#808080 -bordercolor '#00ff00' -border 1 "png:$big/portrait.png"
export QT_SCALE_FACTOR=2
start_tavrelo "$app" "$work" "$big"
xdotool windowsize --sync "$window" 900 600
xdotool windowfocus --sync "$window"
origin
thumb_loaded() {
    import -window root "$work/shot.png" 2>/dev/null || return 1
    near "$(pixel $((wx + 2 * 61)) $((wy + 2 * 48)))" 808080
}
wait_for thumb_loaded || fail "the portrait's thumbnail did not appear at scale 2"
xdotool mousemove $((wx + 2 * 61)) $((wy + 2 * 48)) click --repeat 2 --delay 80 1
one_device_pixel() {
    green_box "$wx" "$wy" 900 552 || return 1
    read -r bx by bw bh <<<"$box"
    ((bw == 368 && bh == 552)) || return 1
    # Along the top edge.
    local x=$((wx + bx + bw / 2))
    [[ $(pixel "$x" $((wy + by))) == 00FF00 || $(pixel "$x" $((wy + by))) == 00ff00 ]] &&
        near "$(pixel "$x" $((wy + by + 1)))" 808080
}
wait_for one_device_pixel || fail "at scale 2 the border is not one device pixel (box: ${box:-none}," \
    "top: $(pixel $((wx + bx + bw / 2)) $((wy + by))) $(pixel $((wx + bx + bw / 2)) $((wy + by + 1))))"
echo "ok: at QT_SCALE_FACTOR=2 the picture is decoded at device resolution"
kill -0 "$app_pid" || fail "tavrelo exited"
