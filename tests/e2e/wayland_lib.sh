# shellcheck shell=bash
# shellcheck disable=SC2154,SC2034 # work and pids come from lib.sh; wx, wy, as_nobody go to tests
# Harness for end-to-end tests under Wayland, sourced after lib.sh. The program runs natively
# on Qt's Wayland platform (QT_QPA_PLATFORM=wayland, from qt6-wayland) as a client of sway.
#
# How the input gets there: sway runs with its X11 back end (WLR_BACKENDS=x11) inside the
# test's own Xvfb, as one window covering the X screen, and renders with pixman (no GPU).
# sway reads the pointer and keyboard of that X window, so xdotool on the Xvfb drives sway's
# seat, and sway hands clicks, drags and keys to its Wayland clients like those of a real
# device. Screenshots of the X root show what sway composited. wlroots' headless back end
# would not do: it has no input device, and a cursor moved with swaymsg clicks nothing.
# sway refuses to run as root ("Unable to drop root"), so as root it runs as nobody (setpriv),
# with a runtime folder of nobody's own; the clients keep their own XDG_RUNTIME_DIR and reach
# sway's socket through an absolute WAYLAND_DISPLAY (root may open any socket). As a normal
# user sway simply runs as that user. Xwayland is turned off: an X client could not appear
# in sway at all, so every window found here is a native Wayland one.
#
# Windows are sway containers (con_id), found and placed through swaymsg; all of them float,
# have no border and do not take the focus from the pointer, so a window's client area is
# its rectangle in sway's tree and keys go to the window that was clicked or mapped last.
#
#   start_sway              sway on $DISPLAY; exports WAYLAND_DISPLAY, XDG_RUNTIME_DIR and
#                           QT_QPA_PLATFORM=wayland for the clients, SWAYSOCK for swaymsg
#   find_window REGEX       polls for a window whose title matches; prints its con_id
#   has_window REGEX        true while such a window is mapped
#   focused_window          con_id of the window with the keyboard focus
#   window_rect ID          sets $rx, $ry, $rw, $rh (screen coordinates of its client area)
#   place_window ID X Y [W H]  moves (and sizes) a window, and waits until it stands there
# lib.sh's origin, find_window and load_folder are replaced by versions that ask sway.

# Finds windows in sway's tree: one line "con_id x y width height focused title" per view.
sway_views() {
    swaymsg -t get_tree 2>/dev/null | python3 -c '
import json, sys
def walk(node):
    if node.get("pid") and node.get("visible", True):
        r, w = node["rect"], node["window_rect"]
        print(node["id"], r["x"] + w["x"], r["y"] + w["y"], w["width"], w["height"],
              int(node.get("focused", False)), node.get("name") or "")
    for child in node.get("nodes", []) + node.get("floating_nodes", []):
        walk(child)
walk(json.load(sys.stdin))
'
}

start_sway() {
    local sway_dir=$work/sway
    local -a as_user=()
    mkdir -m 700 "$sway_dir"
    if (($(id -u) == 0)); then
        command -v setpriv >/dev/null || { echo "SKIP: setpriv not installed"; exit 77; }
        as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
        as_nobody=1
        chown 65534:65534 "$sway_dir"
        chmod 711 "$work" # nobody passes through to its own folder, and reads no other
    fi
    cat >"$work/sway.config" <<'EOF'
xwayland disable
focus_follows_mouse no
default_border none
default_floating_border none
for_window [app_id=".*"] floating enable
output * resolution 1024x768 position 0 0
EOF
    chmod 644 "$work/sway.config"
    start_logged sway env HOME="$sway_dir" XDG_RUNTIME_DIR="$sway_dir" \
        XDG_CONFIG_HOME="$sway_dir" WLR_BACKENDS=x11 WLR_RENDERER=pixman \
        "${as_user[@]}" sway -c "$work/sway.config"
    sway_pid=${pids[-1]}
    sway_sockets() {
        local s
        for s in "$sway_dir"/wayland-*; do [[ -S $s ]] && WAYLAND_DISPLAY=$s; done
        for s in "$sway_dir"/sway-ipc.*.sock; do [[ -S $s ]] && SWAYSOCK=$s; done
        [[ -n ${WAYLAND_DISPLAY:-} && -n ${SWAYSOCK:-} ]] && swaymsg -t get_outputs >/dev/null 2>&1
    }
    export SWAYSOCK WAYLAND_DISPLAY
    wait_for sway_sockets || { kill -0 "$sway_pid" 2>/dev/null || fail "sway exited"; fail "sway did not start"; }
    mkdir -m 700 "$work/run"
    export XDG_RUNTIME_DIR=$work/run QT_QPA_PLATFORM=wayland
}

find_window() { # find_window TITLE-REGEX: prints the con_id
    local deadline=$((SECONDS + 30)) id title
    while ((SECONDS < deadline)); do
        # shellcheck disable=SC2034 # only the id and title count here
        while read -r id x y w h focused title; do
            [[ $title =~ $1 ]] && { echo "$id"; return 0; }
        done <<<"$(sway_views)"
        sleep 0.1
    done
}

has_window() { # has_window TITLE-REGEX
    local id x y w h focused title
    # shellcheck disable=SC2034
    while read -r id x y w h focused title; do
        [[ $title =~ $1 ]] && return 0
    done <<<"$(sway_views)"
    return 1
}

focused_window() {
    local id x y w h focused title
    # shellcheck disable=SC2034
    while read -r id x y w h focused title; do
        ((focused)) && { echo "$id"; return 0; }
    done <<<"$(sway_views)"
    return 1
}

window_rect() { # window_rect ID: sets rx, ry, rw, rh
    local id x y w h focused title
    # shellcheck disable=SC2034
    while read -r id x y w h focused title; do
        if [[ $id == "$1" ]]; then
            rx=$x ry=$y rw=$w rh=$h
            return 0
        fi
    done <<<"$(sway_views)"
    return 1
}

place_window() { # place_window ID X Y [W H]
    local id=$1 x=$2 y=$3 w=${4:-} h=${5:-}
    [[ -n $w ]] && swaymsg "[con_id=$id] resize set $w $h" >/dev/null
    swaymsg "[con_id=$id] move absolute position $x $y" >/dev/null
    placed() {
        window_rect "$id" || return 1
        ((rx == x && ry == y)) || return 1
        [[ -z $w ]] || ((rw == w && rh == h))
    }
    wait_for placed || fail "window $id stands at $rx,$ry ${rw}x$rh, want $x,$y ${w:-?}x${h:-?}"
    placed_at[$id]="$x $y"
}

# A window placed stays where it was put (sway moves no floating window by itself); asking
# sway again for each cell would make every look at the board slow.
declare -gA placed_at=()
origin() {
    if [[ -n ${placed_at[$window]:-} ]]; then
        read -r wx wy <<<"${placed_at[$window]}"
        return
    fi
    window_rect "$window" || fail "the main window is gone"
    wx=$rx wy=$ry
}

# As lib.sh's, but the dialog has the keyboard focus because sway gives it to every window it
# maps: no X window to focus.
load_folder() {
    click_client 50 285
    local dialog
    dialog=$(find_window '^Ordner wählen$')
    [[ -n $dialog ]] || fail "folder dialog did not appear"
    accept_folder_dialog() {
        has_window '^Ordner wählen$' || return 0
        xdotool key Return
        sleep 0.3
        ! has_window '^Ordner wählen$'
    }
    wait_for accept_folder_dialog || fail "folder dialog did not accept its folder"
}
