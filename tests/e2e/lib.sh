# shellcheck shell=bash
# Shared harness for the end-to-end tests: each test sources this file, starts its own Xvfb
# and the real program, drives them with xdotool and reads the result from screenshots and the
# file system. Nothing here sleeps for a fixed time to wait for an effect; effects are polled.
#
#   e2e_init TOOL...        skip (exit 77) when a tool is missing; make $work; cleanup on exit
#   start_xvfb              our own X server on a free display; exports DISPLAY
#   start_openbox           a window manager on it (decorations, focus, _NET_FRAME_EXTENTS)
#   start_tavrelo APP DIR [ARG...]  starts the program in DIR with ARGs; sets $window
#   close_main_window       closes it as the window manager's close box does (needs wmctrl);
#                           the program must then exit with 0
#   load_folder             "Ordner laden" and Qt's folder dialog, accepting DIR
#   dir_order DIR           the names of DIR in natural name order (the board's order)
#   numbered_pictures DIR PREFIX DIGITS COUNT  pictures told apart by content, for renames
#   renumbered_as DIR COUNT SHIFT  true when a rename gave them the proposed names in that order
#   cells_are COLOUR...     true when cell i shows COLOUR i (RRGGBB, or "-" for an empty cell)
#   drag_to X0 Y0 X1 Y1     presses at X0,Y0 (screen), drags to X1,Y1 and releases there
#   wait_for [-t SECONDS] CMD...  polls CMD until it succeeds (default 30 s)

work=
pids=()
own_display=

e2e_init() {
    local tool
    for tool in Xvfb xdotool import convert "$@"; do
        command -v "$tool" >/dev/null || { echo "SKIP: $tool not installed"; exit 77; }
    done
    work=$(mktemp -d)
    trap cleanup EXIT
}

cleanup() {
    local i
    # Newest first, so that the X server goes last.
    for ((i = ${#pids[@]} - 1; i >= 0; --i)); do
        kill "${pids[$i]}" 2>/dev/null || true
    done
    for ((i = ${#pids[@]} - 1; i >= 0; --i)); do
        wait "${pids[$i]}" 2>/dev/null || true
    done
    [[ -n $work ]] && rm -rf "$work"
}

fail() {
    echo "FAIL: $*" >&2
    local keep
    keep=${TMPDIR:-/tmp}/tavrelo-e2e-$(basename "$0" .sh)
    if [[ -n $own_display ]] && import -window root "$keep.png" 2>/dev/null; then
        echo "screenshot: $keep.png" >&2
    fi
    local log
    for log in "$work"/*.log; do
        [[ -s $log ]] && { echo "--- $(basename "$log")"; tail -n 20 "$log"; } >&2
    done
    exit 1
}

wait_for() {
    local limit=30
    if [[ $1 == -t ]]; then
        limit=$2
        shift 2
    fi
    local deadline=$((SECONDS + limit))
    until "$@"; do
        ((SECONDS < deadline)) || return 1
        sleep 0.1
    done
}

# -noreset: by default the server resets when its last client leaves, and a client that connects
# during the reset is refused (openbox, started while xprop polls for it, was refused so).
start_xvfb() { # start_xvfb [WIDTHxHEIGHT]: the screen's size, 1024x768 by default
    Xvfb -displayfd 3 -screen 0 "${1:-1024x768}x24" -nolisten tcp -noreset 3>"$work/display" \
        2>"$work/xvfb.log" &
    pids+=($!)
    wait_for test -s "$work/display" || fail "Xvfb did not start"
    DISPLAY=":$(head -n1 "$work/display")"
    export DISPLAY
    own_display=1
    export QT_QPA_PLATFORM=xcb
}

start_openbox() {
    mkdir -p "$work/openbox-home"
    start_logged openbox env HOME="$work/openbox-home" XDG_CONFIG_HOME="$work/openbox-home" \
        openbox --sm-disable
    wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
    wait_for wm_running || fail "openbox did not start"
}

# Starts a program in the background, logging to $work/NAME.log.
start_logged() { # start_logged NAME COMMAND...
    local name=$1
    shift
    "$@" >"$work/$name.log" 2>&1 &
    pids+=($!)
}

find_window() { # find_window TITLE-REGEX: prints the window id
    { timeout 30 xdotool search --sync --onlyvisible --name "$1" 2>/dev/null || true; } | head -n1
}

# start_tavrelo APP DIR [ARG...]: DIR is where the folder dialog opens and relative ARGs start.
# The program gets a home and XDG folders of its own under $work.
start_tavrelo() {
    local app dir=$2
    app=$(realpath "$1")
    shift 2
    local home=$work/tavrelo-home
    mkdir -p "$home/.config" "$home/.cache" "$home/.local/state"
    start_logged tavrelo env HOME="$home" XDG_CONFIG_HOME="$home/.config" \
        XDG_CACHE_HOME="$home/.cache" XDG_STATE_HOME="$home/.local/state" \
        bash -c 'cd "$1" && shift && exec "$@"' - "$dir" "$app" "$@"
    # shellcheck disable=SC2034 # for the tests
    app_pid=${pids[-1]}
    window=$(find_window '^Tavrelo$')
    [[ -n $window ]] || fail "main window did not appear"
}

close_main_window() {
    wmctrl -i -c "$window"
    exited() { ! kill -0 "$app_pid" 2>/dev/null; }
    wait_for exited || fail "tavrelo did not exit after its window was closed"
    local status=0
    wait "$app_pid" || status=$?
    ((status == 0)) || fail "tavrelo exited with $status"
}

# Screen position of the main window's client area: $wx, $wy.
# xwininfo, not xdotool getwindowgeometry: under a reparenting window manager the latter
# counts the frame's offset twice.
origin() {
    local info
    info=$(xwininfo -id "$window")
    wx=$(sed -n 's/.*Absolute upper-left X: *//p' <<<"$info")
    wy=$(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$info")
}

# Clicks a widget of the main window at client coordinates.
click_client() { # click_client X Y
    origin
    xdotool mousemove $((wx + $1)) $((wy + $2)) click 1
}

# Loads the folder that the folder dialog opens in: the program's working directory.
# Typing a path into the dialog instead races with its completer and its asynchronous
# listing: under load, characters typed while it lists a folder may be lost.
load_folder() {
    # "Ordner laden" sits at (5, 275) with size 90 x 20.
    click_client 50 285
    local dialog
    dialog=$(find_window 'Ordner wählen')
    [[ -n $dialog ]] || fail "folder dialog did not appear"
    xdotool windowfocus --sync "$dialog"
    # A Return that comes while the dialog still lists the folder may be taken by its
    # completer or list; press it again until the dialog has accepted.
    accept_folder_dialog() {
        xdotool search --onlyvisible --name 'Ordner wählen' >/dev/null || return 0
        xdotool key Return
        sleep 0.3
        ! xdotool search --onlyvisible --name 'Ordner wählen' >/dev/null
    }
    wait_for accept_folder_dialog || fail "folder dialog did not accept its folder"
}

dir_order() { # dir_order DIR: one name a line, in the order the board loads them
    # Digit runs by value, ASCII letters without case, then the exact bytes.
    python3 -c '
import os, re, sys
def key(name):
    parts = re.findall(rb"[0-9]+|[^0-9]", name)
    return ([(0x30, int(p)) if p[0] < 0x3a and p[0] >= 0x30 else (p.lower()[0], 0)
             for p in parts], name)
names = [n for n in os.listdir(os.fsencode(sys.argv[1]))
         if not os.path.isdir(os.path.join(os.fsencode(sys.argv[1]), n))]
sys.stdout.buffer.write(b"".join(n + b"\n" for n in sorted(names, key=key)))
' "$1"
}

# coloured_pictures DIR PREFIX SUFFIX COLOUR...: a 120 x 90 PNG of each colour, named
# PREFIX<i>SUFFIX where i is the colour's place in the list. Sets names (in the board's order)
# and board (the colour of each cell as the board should show it).
coloured_pictures() {
    local dir=$1 prefix=$2 suffix=$3 i name
    shift 3
    local colours=("$@")
    for i in "${!colours[@]}"; do
        convert -size 120x90 "xc:#${colours[$i]}" "png:$dir/$prefix$i$suffix"
    done
    names=()
    board=()
    while read -r name; do
        names+=("$name")
        name=${name#"$prefix"}
        board+=("${colours[${name%"$suffix"}]}")
    done < <(dir_order "$dir")
    ((${#board[@]} == ${#colours[@]})) || fail "expected ${#colours[@]} pictures, found ${#board[@]}"
}

# numbered_pictures DIR PREFIX DIGITS COUNT: COUNT small pictures (#3060c0) named
# PREFIX<k>.png, k padded to DIGITS. Each ends with the line "<k>" after the picture's data, so
# every file is told apart by its content wherever a rename puts it.
numbered_pictures() {
    convert -size 60x45 xc:#3060c0 "$work/numbered.png"
    python3 - "$work/numbered.png" "$@" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
folder, prefix, digits, count = sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5])
for k in range(count):
    with open(f"{folder}/{prefix}{k:0{digits}d}.png", "wb") as f:
        f.write(data + f"\n{k}\n".encode())
PY
}

# renumbered_as DIR COUNT SHIFT: true when DIR holds exactly image_000.png .. image_<COUNT-1>.png
# (the proposed pattern's names) and image_<k>.png holds numbered picture (k + SHIFT) mod
# COUNT; otherwise prints what is wrong.
renumbered_as() {
    python3 - "$@" <<'PY'
import os, sys
folder, count, shift = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
want = {f"image_{k:03d}.png" for k in range(count)}
names = set(os.listdir(folder))
if names != want:
    print(f"{len(names)} names, {len(names - want)} unexpected (e.g. "
          f"{sorted(names - want)[:3]}), {len(want - names)} missing")
    sys.exit(1)
for k in range(count):
    with open(f"{folder}/image_{k:03d}.png", "rb") as f:
        was = int(f.read().rsplit(b"\n", 2)[-2])
    if was != (k + shift) % count:
        print(f"image_{k:03d}.png holds picture {was}")
        sys.exit(1)
PY
}

# Columns of the board at the window's current size (the board's inner width is width - 30).
columns=5

# Screen coordinates of a point in cell i: cell_point I DX DY sets $px, $py. DX/DY are
# offsets inside the 100 x 75 image cell. The board's viewport starts 6 px inside the client
# area (at 5, plus the frame); the cell's content position is (5 + c * 105, 5 + r * 103).
cell_point() {
    origin
    px=$((wx + 6 + 5 + ($1 % columns) * 105 + $2))
    py=$((wy + 6 + 5 + ($1 / columns) * 103 + $3))
}

near() { # near RRGGBB RRGGBB
    local a=$1 b=$2 k
    for k in 0 2 4; do
        local d=$((16#${a:$k:2} - 16#${b:$k:2}))
        ((d < 0)) && d=$((-d))
        ((d <= 12)) || return 1
    done
}

# Reads the colours at the centres of the first N cells into $seen (RRGGBB each) and the
# board's background (its top-left viewport corner, always outside any cell) into $ground.
read_cells() { # read_cells N
    local n=$1 format="" i
    origin
    format+="%[hex:p{$((wx + 7)),$((wy + 7))}] "
    for ((i = 0; i < n; ++i)); do
        cell_point "$i" 50 37
        format+="%[hex:p{$px,$py}] "
    done
    import -window root "$work/shot.png" 2>/dev/null || return 1
    local -a hex
    # info: prints no final line feed, so read reports end of file.
    read -r -a hex < <(convert "$work/shot.png" -format "$format" info:) || true
    ((${#hex[@]} == n + 1)) || return 1
    ground=${hex[0]:0:6}
    seen=()
    for ((i = 1; i <= n; ++i)); do
        seen+=("${hex[$i]:0:6}")
    done
}

cells_are() { # cells_are COLOUR... ("-" for a cell that must be empty, "?" for any content)
    local -a want=("$@")
    read_cells ${#want[@]} || return 1
    local i
    for i in "${!want[@]}"; do
        if [[ ${want[$i]} == "?" ]]; then
            near "${seen[$i]}" "$ground" && return 1
        elif [[ ${want[$i]} == - ]]; then
            near "${seen[$i]}" "$ground" || return 1
        else
            near "${seen[$i]}" "${want[$i]}" || return 1
        fi
    done
}

# Polls until the cells show the given colours; on failure reports what is on screen.
expect_cells() { # expect_cells MESSAGE COLOUR...
    local message=$1
    shift
    if ! wait_for cells_are "$@"; then
        read_cells $# || true
        fail "$message: want cells [$*], screen shows [${seen[*]:-?}] on ground ${ground:-?}"
    fi
}

# A drag with the left button, from screen point X0,Y0 to X1,Y1. The first moves pass the
# start distance; over the target, one-pixel moves about 100 ms apart give another process's
# drop target time to answer before the release, also on a busy machine: each move sends it
# a new position, and the release only drops once it has accepted one.
start_file_manager() { # start_file_manager DIR: pcmanfm on DIR at (0, 320), 590 x 440, as $fm
    # Its settings, caches and socket stay inside the test's folder.
    mkdir -p "$work/home" "$work/run"
    chmod 700 "$work/run"
    start_logged pcmanfm env HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" \
        XDG_CACHE_HOME="$work/home/.cache" XDG_DATA_HOME="$work/home/.local/share" \
        XDG_RUNTIME_DIR="$work/run" pcmanfm "$1"
    fm=$(find_window "^$(basename "$1")\$")
    [[ -n $fm ]] || fail "file manager window did not appear"
    xdotool windowmove --sync "$fm" 0 320 windowsize --sync "$fm" 590 440
}

fm_point() { # fm_point X Y: screen point ($fx, $fy) at window coordinates of the file manager
    # shellcheck disable=SC2034 # all set by the eval
    local X Y WIDTH HEIGHT SCREEN WINDOW
    eval "$(xdotool getwindowgeometry --shell "$fm")"
    fx=$((X + $1))
    fy=$((Y + $2))
}

# The file manager's folder view starts about 155 px from the left and 65 px from the top; the
# first icon stands near (205, 95), and the view is white where there is none.
fm_shows_icon() {
    fm_point 205 95
    import -window root "$work/shot.png" 2>/dev/null || return 1
    local hex
    hex=$(convert "$work/shot.png" -format "%[hex:p{$fx,$fy}]" info:) || return 1
    ! near "${hex:0:6}" ffffff
}

# Passes the midpoint, or with VX VY HOLD rests HOLD seconds at (VX, VY) on the way.
drag_to() { # drag_to X0 Y0 X1 Y1 [VX VY HOLD]
    local x0=$1 y0=$2 x1=$3 y1=$4 k
    local vx=${5:-$(((x0 + x1) / 2))} vy=${6:-$(((y0 + y1) / 2))} hold=${7:-0}
    local -a hover=()
    for ((k = 0; k < 8; ++k)); do
        hover+=(mousemove $((x1 + k % 2)) "$y1" sleep 0.1)
    done
    xdotool mousemove "$x0" "$y0" sleep 0.1 mousedown 1 sleep 0.1 \
        mousemove $((x0 + 8)) $((y0 + 8)) sleep 0.1 \
        mousemove $((x0 + 20)) $((y0 + 20)) sleep 0.1 \
        mousemove "$vx" "$vy" sleep 0.1 mousemove $((vx + 1)) "$vy" sleep "$hold" \
        "${hover[@]}" mouseup 1
}

# Clicks cell FROM, then Shift-clicks cell TO, and waits out the double-click time so that
# the next press (the one that starts a drag) is a click of its own.
select_range() { # select_range FROM TO
    cell_point "$1" 50 37
    xdotool mousemove "$px" "$py" click 1
    cell_point "$2" 50 37
    xdotool mousemove "$px" "$py" keydown shift click 1 keyup shift
    sleep 0.5
}

# Drags cell FROM onto cell TO, at its left ("before") or right ("after") half.
drag_cell() { # drag_cell FROM TO before|after
    cell_point "$1" 50 37
    local x0=$px y0=$py
    if [[ $3 == before ]]; then cell_point "$2" 25 37; else cell_point "$2" 75 37; fi
    drag_to "$x0" "$y0" "$px" "$py"
}
