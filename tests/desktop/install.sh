#!/bin/bash
# Installs the build into a temporary prefix as a user would (cmake --install --prefix),
# checks every installed file and validates the installed menu entry, then starts the
# installed program with a folder on the command line, as "Open with" in a file manager does,
# and checks that the board shows the folder's pictures.
# Usage: install.sh BUILD_DIR APP_ID
set -euo pipefail
# shellcheck source=../e2e/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/../e2e/lib.sh"

build=${1:?usage: $0 BUILD_DIR APP_ID}
id=${2:?usage: $0 BUILD_DIR APP_ID}
e2e_init desktop-file-validate appstreamcli identify

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log"
want=(bin/tavrelo "share/applications/$id.desktop" "share/metainfo/$id.metainfo.xml")
for size in 32 48 64 128 256; do
    want+=("share/icons/hicolor/${size}x$size/apps/tavrelo.png")
    got=$(identify -format '%wx%h' "$prefix/share/icons/hicolor/${size}x$size/apps/tavrelo.png")
    [[ $got == "${size}x$size" ]] || fail "the ${size} px icon is $got"
done
for file in "${want[@]}"; do
    [[ -f $prefix/$file ]] || fail "not installed: $file"
done
[[ -x $prefix/bin/tavrelo ]] || fail "the program is not executable"
desktop-file-validate "$prefix/share/applications/$id.desktop" || fail "installed .desktop file"
appstreamcli validate --no-net "$prefix/share/metainfo/$id.metainfo.xml" >/dev/null \
    || fail "installed metainfo file"
grep -qx 'Exec=tavrelo %F' "$prefix/share/applications/$id.desktop" || fail "Exec line"
grep -qx 'Icon=tavrelo' "$prefix/share/applications/$id.desktop" || fail "Icon line"
echo "ok: installed ${#want[@]} files into a prefix"

mkdir "$work/pics"
coloured_pictures "$work/pics" c .png ff0000 00ff00 0000ff
start_xvfb
start_tavrelo "$prefix/bin/tavrelo" "$work" "$work/pics"
expect_cells "the folder on the command line is not on the board" "${board[@]}" -
echo "ok: the installed program shows the folder given on its command line"
