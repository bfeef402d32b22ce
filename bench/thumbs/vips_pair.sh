#!/bin/bash
# The yardstick for tavrelo-bench-thumbs: the same folder's pictures through two
# vipsthumbnail processes in parallel (half of the files each), at the same size, written
# to a temporary folder. Usage: vips_pair.sh DIR [WxH]
set -euo pipefail
dir=${1:?usage: $0 DIR [WxH]}
size=${2:-100x75}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
mapfile -t files < <(find -L "$dir" -maxdepth 1 -type f | sort)
half=$(((${#files[@]} + 1) / 2))
vipsthumbnail --size "$size" -o "$out/%s.v" "${files[@]:0:half}" &
vipsthumbnail --size "$size" -o "$out/%s.v" "${files[@]:half}"
wait
