#!/bin/bash
# A rename killed half-way, in the real program: 20,000 numbered pictures, the last one moved
# to the front by keyboard (End, Ctrl+Home), renumbered with the proposed pattern: one cycle
# through every file. The program is SIGKILLed once its journal shows a few thousand moves.
# Started again, it asks, and Return completes the batch: every file under its new name,
# exactly once, nothing else in the folder. Then Ctrl+Z and Return give back the old names.
# Usage: rename_after_kill.sh path/to/tavrelo
set -euo pipefail
# shellcheck source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

app=${1:?usage: $0 path/to/tavrelo}
e2e_init python3

count=20000
dir=$work/pics
mkdir "$dir"
numbered_pictures "$dir" image_ 3 "$count"

journal_folder=$work/tavrelo-home/.local/state/tavrelo
loaded() { ! xdotool search --onlyvisible --name '^Ordner einfügen$' >/dev/null 2>&1; }

start_xvfb
start_tavrelo "$app" "$dir" "$dir"
wait_for -t 120 loaded || fail "the folder did not load"
expect_cells "the folder did not load" 3060c0 3060c0

# Focus the board with a click on the first entry, then the last entry to the front.
cell_point 0 50 37
xdotool mousemove "$px" "$py" click 1 sleep 0.5 key End sleep 0.2 key ctrl+Home

# "Umbennen" (350..430 at y 275); Return accepts the proposed "image_$$$.%END%".
click_client 390 285
dialog=$(find_window '^Dateinamen ändern$')
[[ -n $dialog ]] || fail "rename dialog did not appear"
xdotool windowfocus --sync "$dialog" key Return

# The journal records progress every 256 moves; kill once it shows a few thousand.
moves() { cat "$journal_folder"/* 2>/dev/null | sed -n 's/^done \([0-9]*\).*/\1/p' | tail -n1; }
far_enough() {
    local m
    m=$(moves)
    ((${m:-0} >= 3000))
}
deadline=$((SECONDS + 120))
until far_enough; do # a tight poll: the whole batch takes a few seconds
    ((SECONDS < deadline)) || fail "the journal never showed 3000 moves"
    sleep 0.01
done
kill -KILL "$app_pid"
wait "$app_pid" 2>/dev/null || true
echo "ok: killed after $(moves) moves"
! renumbered_as "$dir" "$count" -1 >/dev/null || fail "the batch was already complete when killed"

# Started again: the question is there, Return completes the batch.
start_tavrelo "$app" "$dir"
question=$(find_window '^Umbenennen unterbrochen$')
[[ -n $question ]] || fail "no question about the interrupted rename"
xdotool windowfocus --sync "$question" key Return
wait_for -t 120 renumbered_as "$dir" "$count" -1 >/dev/null \
    || fail "the batch was not completed: $(renumbered_as "$dir" "$count" -1)"
[[ -z $(ls -A "$journal_folder") ]] || fail "a journal is left: $(ls -A "$journal_folder")"
echo "ok: Return on the question completes the batch; every file once, under its new name"

# Ctrl+Z asks "Umbenennung rückgängig machen?"; Return gives back the old names.
progress_gone() { ! xdotool search --onlyvisible --name '^Dateien umbenennen$' >/dev/null 2>&1; }
wait_for progress_gone || fail "the progress window stayed"
xdotool windowfocus --sync "$window" key ctrl+z
undo_question() {
    local w
    for w in $(xdotool search --onlyvisible --name '^Tavrelo$' 2>/dev/null); do
        [[ $w != "$window" ]] && { echo "$w"; return 0; }
    done
    return 1
}
wait_for undo_question >/dev/null || fail "Ctrl+Z did not ask"
xdotool windowfocus --sync "$(undo_question)" key Return
wait_for -t 120 renumbered_as "$dir" "$count" 0 >/dev/null \
    || fail "the old names did not come back: $(renumbered_as "$dir" "$count" 0)"
echo "ok: Ctrl+Z and Return give every file its old name"
kill -0 "$app_pid" || fail "tavrelo exited"
