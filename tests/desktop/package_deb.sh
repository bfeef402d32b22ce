#!/bin/bash
# Builds the Debian package with cpack and checks its contents and its dependencies, which
# dpkg-shlibdeps derives from the libraries the program links.
# Usage: package_deb.sh BUILD_DIR APP_ID
set -euo pipefail
build=${1:?usage: $0 BUILD_DIR APP_ID}
id=${2:?usage: $0 BUILD_DIR APP_ID}
for tool in cpack dpkg-deb dpkg-shlibdeps; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool not installed"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack -G DEB -B "$work" --config "$build/CPackConfig.cmake" >"$work/cpack.log" 2>&1 \
    || { tail -n 30 "$work/cpack.log"; fail "cpack"; }
deb=$(echo "$work"/tavrelo_*.deb)
[[ -f $deb ]] || fail "no tavrelo_*.deb in $(ls "$work")"

[[ $(dpkg-deb -f "$deb" Package) == tavrelo ]] || fail "package name"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
names=" $(sed -E 's/ \([^)]*\)//g; s/,//g' <<<"$depends") "
for package in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libjpeg62-turbo \
    libpng16-16 libtiff6 libopenjp2-7; do
    [[ $names == *" $package "* ]] || fail "Depends lacks $package"
done
contents=$(dpkg-deb -c "$deb")
for file in usr/bin/tavrelo "usr/share/applications/$id.desktop" \
    "usr/share/metainfo/$id.metainfo.xml" usr/share/icons/hicolor/256x256/apps/tavrelo.png; do
    grep -q " \./$file\$" <<<"$contents" || fail "not in the package: /$file"
done
echo "ok: $(basename "$deb")"
