#!/bin/bash
# The real program started with folders and files on its command line, a table of cases: the
# board must show their pictures in the order given, a missing path gets a line on stderr and
# the rest still loads, and names that are not UTF-8 work. --help and --version need no
# display.
# Usage: command_line.sh path/to/tavrelo
set -euo pipefail
# shellcheck source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

app=$(realpath "${1:?usage: $0 path/to/tavrelo}")
e2e_init

for option in --help --version; do
    out=$(env -u DISPLAY "$app" "$option") || fail "$option did not exit with 0"
    [[ $out == *Tavrelo* || $out == *tavrelo* ]] || fail "$option printed: $out"
done
echo "ok: --help and --version print without a display"

cd "$work"
mkdir one two
coloured_pictures one a .png ff0000 00ff00
one=("${board[@]}")
coloured_pictures two b .png 0000ff ffff00 ff00ff
two=("${board[@]}")
convert -size 120x90 xc:#00ffff loose.png
odd=$'gr\xfc\xdf'
mkdir "$odd"
convert -size 120x90 xc:#800000 "png:$odd/"$'\xe9t\xe9.png'

start_xvfb
# run_case NAME "COLOUR..." ARG...: starts the program in $work with ARGs, checks the cells.
run_case() {
    local name=$1
    local -a want
    read -r -a want <<<"$2"
    shift 2
    start_tavrelo "$app" "$work" "$@"
    expect_cells "$name" "${want[@]}" -
    kill "$app_pid"
    wait "$app_pid" 2>/dev/null || true
    echo "ok: $name"
}
run_case "one folder" "${one[*]}" one
run_case "two folders" "${two[*]} ${one[*]}" two "$work/one"
run_case "a folder and files" "00ffff ${one[*]} 00ffff" loose.png one/ ./loose.png
run_case "a missing path" "${one[*]}" nicht-da one
grep -q 'nicht-da' "$work/tavrelo.log" || fail "no message about the missing path"
run_case "names that are not UTF-8" "800000 800000" "$odd" "$odd/"$'\xe9t\xe9.png'
