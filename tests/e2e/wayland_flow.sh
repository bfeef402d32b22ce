#!/bin/bash
# The whole job natively under Wayland (QT_QPA_PLATFORM=wayland) in sway: a load from the
# command line ended with Escape in its progress window, a folder loaded through the folder
# dialog, a drag reorder, files dropped from a second Wayland client (dndpeer), a drag held
# at the board's lower edge until it scrolled and released after the last entry, and a rename
# with a pattern typed into the rename dialog, checked on disk by the content of every file.
#
# How: sway runs on its X11 back end inside the test's Xvfb (pixman rendering, as nobody when
# run as root); xdotool on the Xvfb drives sway's pointer and keyboard, wtype types text
# through Wayland's virtual keyboard, swaymsg finds and places the windows. wayland_lib.sh
# says why so and not otherwise.
# Usage: wayland_flow.sh path/to/tavrelo path/to/dndpeer
set -euo pipefail
here=$(dirname "${BASH_SOURCE[0]}")
# shellcheck source=lib.sh
source "$here/lib.sh"
# shellcheck source=wayland_lib.sh
source "$here/wayland_lib.sh"

app=${1:?usage: $0 path/to/tavrelo path/to/dndpeer}
peer=${2:?usage: $0 path/to/tavrelo path/to/dndpeer}
app=$(realpath "$app")
peer=$(realpath "$peer")
# Only where sway is missing does this skip. The rest comes with it from deps.sh test, and a
# skip for want of it would hide that this test never ran.
e2e_init sway swaymsg python3 compare
command -v wtype >/dev/null || fail "wtype not installed (scripts/deps.sh test installs it)"
compgen -G "/usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so" >/dev/null \
    || fail "Qt's Wayland platform not installed (qt6-wayland; scripts/deps.sh test installs it)"

# Pictures numbered by content (see numbered_pictures): the first five have colours of their
# own, so that the first row tells the order on screen; the rest share one.
pictures() { # pictures DIR PREFIX FIRST COLOUR...: one picture per colour, numbered from FIRST
    local dir=$1 prefix=$2 first=$3 k
    shift 3
    local -a colours=("$@")
    for k in "${!colours[@]}"; do
        convert -size 120x90 "xc:#${colours[$k]}" "png:$dir/$prefix$((first + k)).png"
        printf '\n%d\n' $((first + k)) >>"$dir/$prefix$((first + k)).png"
    done
}
mkdir "$work/pics" "$work/more" "$work/slow"
P=(ff0000 00ff00 0000ff ffff00 ff00ff)
rest=()
for ((k = 5; k < 15; ++k)); do rest+=(3060c0); done
pictures "$work/pics" p_ 10 "${P[@]}" "${rest[@]}"
G=808080
H=ff8000
pictures "$work/more" in_ 90 $G $H
# A folder slow enough to be caught loading: many links to one large picture.
convert -size 3000x2000 xc:#00ffff "$work/big.png"
python3 -c 'import os, sys
for i in range(2000): os.link(sys.argv[1], f"{sys.argv[2]}/s{i}.png")' "$work/big.png" "$work/slow"

start_xvfb
start_sway
echo "ok: sway runs on the X11 back end in Xvfb${as_nobody:+ (as nobody)}"

# Every client gets a home and XDG folders of its own, and no X display: it can only be a
# Wayland client.
start_peer() { # start_peer NAME ARG...
    local home=$work/$1-home
    mkdir -p "$home"
    start_logged "$1" env -u DISPLAY HOME="$home" XDG_CONFIG_HOME="$home/.config" \
        XDG_CACHE_HOME="$home/.cache" XDG_STATE_HOME="$home/.local/state" "$peer" "${@:2}"
}
start_peer target --target "$work/dropped"
start_peer source --source "$work/more"/*
peer_target=$(find_window '^dndpeer target$')
[[ -n $peer_target ]] || fail "peer drop target did not appear"
peer_source=$(find_window '^dndpeer source$')
[[ -n $peer_source ]] || fail "peer drag source did not appear"
place_window "$peer_target" 640 40 380 300
place_window "$peer_source" 640 400 380 300

# The program starts in pics (where the folder dialog opens) and loads slow from the
# command line, which opens the progress window at once. Its Wayland requests go to its log
# (WAYLAND_DEBUG), to be checked at the end.
WAYLAND_DEBUG=client DISPLAY='' start_tavrelo "$app" "$work/pics" "$work/slow"
place_window "$window" 5 5 615 300
progress=$(find_window '^Ordner einfügen$')
[[ -n $progress ]] || fail "progress window did not appear"
# sway maps it with the keyboard focus; the program also asks for it (activateWindow).
progress_focused() { [[ $(focused_window) == "$progress" ]]; }
wait_for -t 10 progress_focused || fail "progress window does not have the keyboard focus"
window_rect "$progress"
((rx >= 0 && ry >= 0 && rx + rw <= 1024 && ry + rh <= 768)) \
    || fail "progress window lies off the screen: $rx,$ry ${rw}x$rh"
# Escape once a picture is in: the window (its counter) has changed since it was first seen.
progress_shot() { # progress_shot FILE
    window_rect "$progress" && import -window root -crop "${rw}x$rh+$rx+$ry" +repage "$1" 2>/dev/null
}
progress_shot "$work/progress0.png" || fail "no picture of the progress window"
counted() {
    progress_shot "$work/progress1.png" || return 1
    ! compare -metric AE "$work/progress0.png" "$work/progress1.png" null: 2>/dev/null
}
wait_for counted || fail "the progress window never counted"
xdotool key Escape
gone() { ! has_window '^Ordner einfügen$'; }
wait_for -t 5 gone || fail "Escape did not end the load"
main_focused() { [[ $(focused_window) == "$window" ]]; }
wait_for -t 5 main_focused || fail "the main window did not get the focus back"
expect_cells "the pictures decoded before Escape stay" 00ffff
echo "ok: the progress window came up with the keyboard focus; Escape there ended the load"

load_folder
expect_cells "folder not loaded in name order" "${P[@]}"
echo "ok: a click opened the folder dialog, Return loaded the folder"

# 0 onto the right half of 3: 1 2 3 0 4.
drag_cell 0 3 after
expect_cells "0 dragged after 3" "${P[1]}" "${P[2]}" "${P[3]}" "${P[0]}" "${P[4]}"
echo "ok: a drag reordered the board"

# The peer's two files onto the left half of the third cell: 1 2 G H 3 0 4.
cell_point 2 25 37
drag_to 830 550 "$px" "$py"
expect_cells "files from the peer not inserted before the third cell" \
    "${P[1]}" "${P[2]}" $G $H "${P[3]}"
echo "ok: files dragged from another Wayland client were inserted where they were dropped"

# 17 entries in 4 rows of 103 px; the viewport (265 px less its frame) shows 263, so the
# board scrolls by 149 at most. The first entry is held 4 px above the lower edge, inside
# the 30 px that scroll, and released in the empty space after the last entry (row 3,
# column 3), which only scrolling brings into view: it must land at the very end.
origin
cell_point 0 50 37
x0=$px y0=$py
edge_y=$((wy + 6 + 263 - 4))
end_x=$((wx + 6 + 5 + 3 * 105 + 50))
end_y=$((wy + 6 + 3 * 103 + 5 - 149 + 37))
drag_to "$x0" "$y0" "$end_x" "$end_y" $((wx + 300)) "$edge_y" 5
# The board order now, by the number each file holds.
order=(12 90 91 13 10 14 15 16 17 18 19 20 21 22 23 24 11)

# The rename dialog: it comes up with the keyboard focus; Ctrl+A, a pattern with a non-ASCII
# letter and Return, typed through Wayland's virtual keyboard. One wtype call keeps them in
# order: keys from xdotool take another way (Xvfb, then sway's X11 back end) and could
# overtake them.
click_client 390 285
dialog=$(find_window '^Dateinamen ändern$')
[[ -n $dialog ]] || fail "rename dialog did not appear"
dialog_focused() { [[ $(focused_window) == "$dialog" ]]; }
wait_for -t 10 dialog_focused || fail "rename dialog does not have the keyboard focus"
wtype -M ctrl a -m ctrl 'Bild_Ü$$.%END%' -k Return

# True when every file is named Bild_Ü<k>.png after its place k in board order, in the
# folder it came from, and holds the picture numbered order[k]; otherwise prints what is not.
renamed() {
    python3 - "$work/pics" "$work/more" "${order[@]}" <<'PY'
import os, sys
pics, more, order = sys.argv[1], sys.argv[2], [int(n) for n in sys.argv[3:]]
want = {}
for k, number in enumerate(order):
    folder = more if number >= 90 else pics
    want[os.path.join(folder, f"Bild_Ü{k:02d}.png")] = number
have = {os.path.join(f, n) for f in (pics, more) for n in os.listdir(f)}
if have != set(want):
    print("unexpected:", sorted(have - set(want))[:4], "missing:", sorted(set(want) - have)[:4])
    sys.exit(1)
for path, number in want.items():
    with open(path, "rb") as f:
        held = int(f.read().rsplit(b"\n", 2)[-2])
    if held != number:
        print(f"{path} holds picture {held}, want {number}")
        sys.exit(1)
PY
}
wait_for renamed >/dev/null || fail "after the rename: $(renamed)"
echo "ok: held at the lower edge, the board scrolled; the entry released after the last one"
echo "    landed at the very end"
echo "ok: the rename dialog took a typed pattern; every file holds the picture of its place"


# A Wayland client cannot place its windows; the compositor does, and it places a window
# with a parent by its parent (sway 1.7 centres it on the screen all the same). So every
# other window must name the main window as its parent, where X places them over it. And
# the drag picture must be attached 12 px right of and below the pointer (the hot spot), as
# on X; sway 1.7 ignores that offset and shows the picture's corner at the pointer.
protocol_wrong() { # prints what is wrong in the program's requests to sway
    python3 - "$work/tavrelo.log" <<'PY'
import re, sys
title, parent, seen, icon, wrong = {}, {}, set(), {}, []
for line in open(sys.argv[1], encoding="utf-8", errors="replace"):
    m = re.search(r"-> xdg_toplevel@(\d+)\.set_parent\((?:xdg_toplevel@(\d+))?", line)
    if m:
        parent[m[1]] = title.get(m[2])
    m = re.search(r'-> xdg_toplevel@(\d+)\.set_title\("(.*)"\)', line)
    if m:
        title[m[1]] = m[2]
        seen.add(m[2])
        if m[2] != "Tavrelo" and parent.get(m[1]) != "Tavrelo":
            wrong.append(f'"{m[2]}" has no parent in the main window')
    m = re.search(r"-> wl_data_device@\d+\.start_drag\(.*, wl_surface@(\d+), \d+\)", line)
    if m:
        icon[m[1]] = True
    m = re.search(r"-> wl_surface@(\d+)\.attach\(wl_buffer@\d+, (-?\d+), (-?\d+)\)", line)
    if m and icon.pop(m[1], False) and (m[2], m[3]) != ("12", "12"):
        wrong.append(f"drag picture attached at {m[2]}, {m[3]}")
for want in ("Tavrelo", "Ordner einfügen", "Ordner wählen", "Dateinamen ändern"):
    if want not in seen:
        wrong.append(f'no window "{want}" in the log')
if not re.search(r"start_drag", open(sys.argv[1], errors="replace").read()):
    wrong.append("no drag in the log")
print("; ".join(wrong))
PY
}
wrong=$(protocol_wrong)
[[ -z $wrong ]] || fail "$wrong"
echo "ok: the dialogs and progress windows have the main window as their parent; the drag"
echo "    picture was offset by its hot spot"

kill -0 "$app_pid" || fail "tavrelo exited"
