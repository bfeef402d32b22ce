#!/bin/bash
# The board as a screen reader gets it: the real program with accessibility on, in its own
# session bus with the AT-SPI bus started in it, read through pyatspi (accessibility.py): the
# board is a list of its entries with their names, descriptions and states, the buttons and
# the size field have names, and the focus follows the arrow keys with its events.
# Usage: accessibility.sh path/to/tavrelo
set -euo pipefail
# shellcheck source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

app=$(realpath "${1:?usage: $0 path/to/tavrelo}")
launcher=/usr/libexec/at-spi-bus-launcher
# Debian's python, where python3-pyatspi is installed, whatever python3 comes first on PATH.
python=/usr/bin/python3
if [[ -z ${TAVRELO_A11Y_SESSION:-} ]]; then
    command -v dbus-run-session >/dev/null || { echo "SKIP: dbus not installed"; exit 77; }
    [[ -x $launcher ]] || { echo "SKIP: at-spi2-core not installed"; exit 77; }
    "$python" -c 'import pyatspi' 2>/dev/null || { echo "SKIP: python3-pyatspi not installed"; exit 77; }
    # A session bus of our own, gone with the test.
    exec env TAVRELO_A11Y_SESSION=1 dbus-run-session -- bash "$0" "$@"
fi
e2e_init openbox

mkdir "$work/photos"
coloured_pictures "$work/photos" p .png ff0000 00ff00 0000ff ffff00 ff00ff

start_xvfb
start_openbox
start_logged atspi "$launcher" --launch-immediately
a11y_bus() {
    dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress \
        2>/dev/null | grep -q 'unix:'
}
wait_for a11y_bus || fail "the accessibility bus did not start"

export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
start_tavrelo "$app" "$work/photos" "$work/photos"
"$python" "$(dirname "${BASH_SOURCE[0]}")/accessibility.py" "${names[@]}" \
    || fail "the accessible board was not as expected"
echo "ok: names, count, states, and the focus follows the arrow keys"
