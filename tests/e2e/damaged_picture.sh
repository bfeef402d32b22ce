#!/bin/bash
# A picture whose decoder library fails an assert (a damaged HTJ2K code stream that makes
# OpenJPEG 2.5.0 abort) among 50 photos: the program stays up, the 50 show their pictures
# and the damaged one its placeholder, and loading the same folder again works as well.
# Then a load of 3,000 pictures ended by SIGTERM halfway, and one by SIGKILL: no helper
# outlives the program.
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

# Helpers carry the program's environment: a mark of this test's own finds them.
helpers_of() { # helpers_of MARK: pids of live processes whose environment holds MARK
    grep -lsa "TAVRELO_E2E_MARK=$1" /proc/[0-9]*/environ 2>/dev/null |
        sed 's|/proc/\([0-9]*\)/environ|\1|' | while read -r pid; do
        [[ $(cat "/proc/$pid/comm" 2>/dev/null) == tavrelo-decoder ]] && echo "$pid"
    done
}
mkdir "$work/many"
for ((i = 0; i < 3000; ++i)); do
    ln "$work/pics/p1.png" "$work/many/m$i.png"
done
for signal in TERM KILL; do
    mark="$work/$signal"
    start_logged "tavrelo-$signal" env TAVRELO_E2E_MARK="$mark" HOME="$work/tavrelo-home" \
        XDG_CONFIG_HOME="$work/tavrelo-home/.config" XDG_CACHE_HOME="$work/tavrelo-home/.cache" \
        XDG_STATE_HOME="$work/tavrelo-home/.local/state" "$(realpath "$app")" "$work/many"
    pid=${pids[-1]}
    has_helpers() { [[ -n $(helpers_of "$mark") ]]; }
    wait_for has_helpers || fail "no decoder helper seen during the load ($signal)"
    kill -"$signal" "$pid"
    gone() { # ended: no process, or one left for us to reap
        [[ ! -e /proc/$pid/stat || $(awk '{print $3}' "/proc/$pid/stat" 2>/dev/null) == Z ]]
    }
    wait_for gone || fail "tavrelo did not end on SIG$signal"
    no_helpers() { [[ -z $(helpers_of "$mark") ]]; }
    wait_for no_helpers || fail "decoder helpers outlived the program (SIG$signal)"
    echo "ok: SIG$signal during a load: the program and its helpers are gone"
done
