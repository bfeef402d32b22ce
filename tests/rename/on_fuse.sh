#!/bin/bash
# Rename tests on a camera card's file system as desktops mount it without the kernel drivers:
# exFAT through exfat-fuse on a loop device. Inode numbers do not last there (each spelling of a
# name gets its own) and times have whole seconds, so recovery goes by size, time and
# fingerprint; names in any letter case are one name.
#   on_fuse.sh TEST_BINARY [TEST_FUNCTION...]   (default: the recovery table's functions)
set -uo pipefail
binary=$1
shift
functions=("$@")
[[ ${#functions[@]} -gt 0 ]] || functions=(killAtEveryStep lookAlikesAreNeverGuessed)
skip() { echo "skipped: $*"; exit 0; }
[[ $(id -u) -eq 0 ]] || skip "needs root for losetup and mount"
[[ -c /dev/fuse ]] || skip "/dev/fuse is missing"
for tool in mkfs.exfat mount.exfat-fuse losetup; do
    command -v "$tool" >/dev/null || skip "$tool is not installed"
done

work=$(mktemp -d)
loop=""
cleanup() {
    mountpoint -q "$work/card" && umount "$work/card"
    [[ -n $loop ]] && losetup -d "$loop"
    rm -rf "$work"
}
trap cleanup EXIT
mkdir "$work/card"
truncate -s 64M "$work/card.img"
mkfs.exfat "$work/card.img" >/dev/null || skip "mkfs.exfat failed"
loop=$(losetup -f --show "$work/card.img") || skip "no loop device"
mount.exfat-fuse "$loop" "$work/card" >/dev/null 2>&1 || skip "mount.exfat-fuse failed"
[[ $(stat -f -c %T "$work/card") == fuseblk ]] || skip "the card is not a FUSE mount"

echo "exFAT through FUSE at $work/card"
TMPDIR="$work/card" timeout 600 "$binary" "${functions[@]}"
