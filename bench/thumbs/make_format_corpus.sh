#!/bin/bash
# The newer formats' speed corpus, made with Debian's encoders from the 12 MP JPEGs that
# ../shared/bench/make_corpus.sh builds (any folder of JPEGs will do):
#   DEST/heic  HEIC with a 320x240 thumbnail item (x265's ultrafast preset: its default takes
#              about 40 s a photo here; what is measured is decoding)
#   DEST/heic-noitem    the same encoding without the thumbnail item (the primary image decoded)
#   DEST/avif, DEST/webp, DEST/jxl (lossy from pixels, not a recompressed JPEG)
#   DEST/dng            Bayer DNGs (RGGB, 16-bit, uncompressed) with a 1616x1212 JPEG preview
#   DEST/dng-nopreview  the same raw data without a preview (LibRaw's half-size decode)
#   DEST/dng-previews   those previews as JPEG files
# The raw data is the photo's grey levels: its colours do not matter to the cost of decoding.
# Usage: make_format_corpus.sh JPEG_DIR DEST [COUNT]
set -euo pipefail
src=${1:?usage: $0 JPEG_DIR DEST [COUNT]} dest=${2:?usage: $0 JPEG_DIR DEST [COUNT]}
count=${3:-100}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$dest"/{heic,heic-noitem,avif,webp,jxl,dng,dng-nopreview,dng-previews}
one() {
    local jpeg=$1 dest=$2 here=$3 b work
    b=$(basename "${jpeg%.*}")
    [ -s "$dest/heic/$b.heic" ] ||
        heif-enc -q 50 -t 320 -p preset=ultrafast -o "$dest/heic/$b.heic" "$jpeg" >/dev/null
    [ -s "$dest/heic-noitem/$b.heic" ] ||
        heif-enc -q 50 -p preset=ultrafast -o "$dest/heic-noitem/$b.heic" "$jpeg" >/dev/null
    [ -s "$dest/avif/$b.avif" ] || avifenc -s 9 -j 1 "$jpeg" "$dest/avif/$b.avif" >/dev/null
    [ -s "$dest/webp/$b.webp" ] || cwebp -quiet -q 80 "$jpeg" -o "$dest/webp/$b.webp"
    [ -s "$dest/jxl/$b.jxl" ] ||
        cjxl --lossless_jpeg=0 -d 1 -e 3 --num_threads=0 "$jpeg" "$dest/jxl/$b.jxl" >/dev/null 2>&1
    if [ ! -s "$dest/dng/$b.dng" ] || [ ! -s "$dest/dng-nopreview/$b.dng" ]; then
        work=$(mktemp -d)
        read -r w h < <(identify -format '%w %h\n' "$jpeg")
        convert "$jpeg" -colorspace gray -depth 16 -endian LSB "gray:$work/raw"
        convert "$jpeg" -resize 1616x1212 -quality 90 "$dest/dng-previews/$b.jpg"
        read -r pw ph < <(identify -format '%w %h\n' "$dest/dng-previews/$b.jpg")
        python3 "$here/make_dng.py" "$work/raw" "$w" "$h" "$dest/dng/$b.dng" \
            "$dest/dng-previews/$b.jpg" "$pw" "$ph"
        python3 "$here/make_dng.py" "$work/raw" "$w" "$h" "$dest/dng-nopreview/$b.dng"
        rm -rf "$work"
    fi
}
export -f one
find "$src" -maxdepth 1 -iname '*.jpg' | sort | head -n "$count" |
    xargs -P "$(nproc)" -I{} bash -c 'one "$@"' _ {} "$dest" "$here"
