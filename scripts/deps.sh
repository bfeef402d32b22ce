#!/bin/bash
# Installs the Debian 12 packages that are missing. Quick when nothing is.
#   deps.sh build   what building and running needs
#   deps.sh test    that plus what the tests need (Xvfb, xdotool, clang's libFuzzer, a window
#                   manager, the .desktop and AppStream validators, dpkg-shlibdeps, the FAT and
#                   exFAT FUSE drivers and their mkfs, sway and Qt's Wayland platform, the
#                   accessibility bus and pyatspi, ...)
#   deps.sh bench   that plus the benchmarks' yardsticks (vipsthumbnail)
set -euo pipefail
BUILD_PKGS="cmake ninja-build g++ pkg-config qt6-base-dev libgl-dev libjpeg62-turbo-dev libpng-dev
            zlib1g-dev libtiff-dev libopenjp2-7-dev libbenchmark-dev fonts-dejavu-core
            qt6-translations-l10n libexiv2-dev libseccomp-dev libheif-dev libde265-dev libaom-dev
            libwebp-dev libjxl-dev libraw-dev libgif-dev libdeflate-dev"
TEST_PKGS="xvfb xauth xdotool imagemagick x11-utils clang libclang-rt-14-dev pcmanfm ccache
           openbox desktop-file-utils appstream dpkg-dev file python3 exiv2 wmctrl
           exfat-fuse fusefat dosfstools exfatprogs strace openjph-tools
           sway wtype qt6-wayland libheif-examples webp libjxl-tools libavif-bin libopenjp2-tools
           at-spi2-core python3-pyatspi dbus"
BENCH_PKGS="libvips-tools"

want=$BUILD_PKGS
case "${1:-build}" in
test) want="$BUILD_PKGS $TEST_PKGS" ;;
bench) want="$BUILD_PKGS $TEST_PKGS $BENCH_PKGS" ;;
esac

missing=""
for p in $want; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done
[ -z "$missing" ] && exit 0

echo "Installing:$missing"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $missing
