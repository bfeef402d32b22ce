#!/bin/bash
# A picture whose decoder library fails an assert (a damaged HTJ2K code stream that makes
# OpenJPEG 2.5.0 abort) among 50 photos: the program stays up, the 50 show their pictures
# and the damaged one its placeholder, and loading the same folder again works as well.
# Usage: damaged_picture.sh path/to/tavrelo path/to/htj2k-fixture
set -euo pipefail
# shellcheck source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

app=${1:?usage: $0 path/to/tavrelo path/to/htj2k-fixture}
fixture=${2:?usage: $0 path/to/tavrelo path/to/htj2k-fixture}
e2e_init

mkdir "$work/pics"
colours=()
for ((i = 0; i < 50; ++i)); do
    colours+=("$(printf '%02x%02x%02x' $((40 + i * 4)) $((200 - i * 3)) $(((i * 37) % 256)))")
done
coloured_pictures "$work/pics" p .png "${colours[@]}"
# Named to come 13th: p12.png, then p12a.j2k.
cp "$fixture" "$work/pics/p12a.j2k"
# The damaged file takes a cell of its own; the colours after it move on by one.
expected=()
k=0
while read -r name; do
    if [[ $name == *.j2k ]]; then
        expected+=("?")
    else
        expected+=("${board[$k]}")
        k=$((k + 1))
    fi
done < <(dir_order "$work/pics")
((${#expected[@]} == 51)) || fail "expected 51 files, found ${#expected[@]}"

start_xvfb
# First from the command line, then again through "Ordner laden", which replaces the board.
start_tavrelo "$app" "$work/pics" "$work/pics"
for round in first second; do
    if [[ $round == second ]]; then
        xdotool windowsize "$window" 615 300
        sleep 0.5
        load_folder
    fi
    xdotool windowsize "$window" 1000 720
    columns=9
    kill -0 "$app_pid" 2>/dev/null || fail "tavrelo ended while loading ($round load)"
    expect_cells "50 pictures and a placeholder ($round load)" "${expected[@]}"
    echo "ok: $round load: 50 pictures, the damaged file as a placeholder, the program up"
done
kill -0 "$app_pid" 2>/dev/null || fail "tavrelo ended"
ps -o pid= --ppid "$app_pid" | grep -q . && fail "decoder helpers left after the loads"
echo "ok: no decoder helper left once the loads ended"
