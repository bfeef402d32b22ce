#!/bin/bash
# The desktop's thumbnail cache across runs of the real program: load a folder, close the
# window (exit code 0), and find a valid entry per picture ($XDG_CACHE_HOME/thumbnails/normal/
# md5(URI).png with its file's Thumb::URI and Thumb::MTime). Then repaint every entry in one
# colour, keeping its text, start again with the same cache and load the folder again: the
# board shows the entries' colour, so they were used instead of the files. After "Umbennen"
# the entries follow the new names.
# Usage: thumbnail_cache.sh path/to/tavrelo
set -euo pipefail
# shellcheck source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

app=${1:?usage: $0 path/to/tavrelo}
e2e_init python3 wmctrl

dir=$work/pics
mkdir "$dir"
palette=(ff0000 00ff00 0000ff ffff00)
# A name with a space, brackets and a plus, which the URI keeps or escapes as GLib does.
files=("a (1)+b.png" b.png c.png d.png)
# Large enough that decoding costs well over writing an entry: entries are written only then.
for i in "${!files[@]}"; do
    convert -size 6000x4000 "xc:#${palette[$i]}" "PNG24:$dir/${files[$i]}"
done
cache=$work/tavrelo-home/.cache/thumbnails

# cache_tool check|paint|gone ARG...: reads and writes the cache entries' PNG chunks.
cache_tool() {
    python3 - "$cache" "$@" <<'EOF'
import hashlib, os, struct, sys, urllib.parse, zlib
cache, mode, args = sys.argv[1], sys.argv[2], sys.argv[3:]

def uri(path):
    return "file://" + urllib.parse.quote(os.fsencode(path), safe="!$&'()*+,;=:@/")

def entry(path):
    return os.path.join(cache, "normal", hashlib.md5(uri(path).encode()).hexdigest() + ".png")

def chunks(data):
    pos = 8
    while pos < len(data):
        size, kind = struct.unpack(">I4s", data[pos:pos + 8])
        yield kind, data[pos + 8:pos + 8 + size]
        pos += 12 + size

def texts(data):
    found = {}
    for kind, body in chunks(data):
        key, _, value = body.partition(b"\0")
        if kind == b"tEXt":
            found[key] = value
        elif kind == b"zTXt":
            found[key] = zlib.decompress(value[1:])
        elif kind == b"iTXt":
            flag, rest = value[0], value[2:]
            rest = rest.split(b"\0", 2)[2]
            found[key] = zlib.decompress(rest) if flag else rest
    return found

def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

if mode == "check":  # check FILE...: each has a valid entry
    for path in args:
        try:
            data = open(entry(path), "rb").read()
        except OSError:
            sys.exit("no entry for " + path)
        t = texts(data)
        if t.get(b"Thumb::URI") != uri(path).encode():
            sys.exit("%s: Thumb::URI %r" % (path, t.get(b"Thumb::URI")))
        if t.get(b"Thumb::MTime") != str(int(os.stat(path).st_mtime)).encode():
            sys.exit("%s: Thumb::MTime %r" % (path, t.get(b"Thumb::MTime")))
        if oct(os.stat(entry(path)).st_mode & 0o777) != "0o600":
            sys.exit("%s: entry mode %o" % (path, os.stat(entry(path)).st_mode))
elif mode == "gone":  # gone FILE...: none has an entry
    for path in args:
        if os.path.exists(entry(path)):
            sys.exit("entry left behind for " + path)
elif mode == "paint":  # paint RRGGBB: every entry in that colour, its text chunks kept
    colour = bytes.fromhex(args[0])
    folder = os.path.join(cache, "normal")
    for name in os.listdir(folder):
        data = open(os.path.join(folder, name), "rb").read()
        kept = [chunk(k, b) for k, b in chunks(data) if k in (b"tEXt", b"zTXt", b"iTXt")]
        w, h = struct.unpack(">II", dict(chunks(data))[b"IHDR"][:8])
        pixels = zlib.compress((b"\0" + colour * w) * h)
        out = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
               + b"".join(kept) + chunk(b"IDAT", pixels) + chunk(b"IEND", b""))
        open(os.path.join(folder, name), "wb").write(out)
EOF
}

paths() { # paths NAME...: the full paths in $dir
    local name
    for name in "$@"; do printf '%s\n' "$dir/$name"; done
}

start_xvfb
start_openbox
start_tavrelo "$app" "$dir"
load_folder
expect_cells "folder not loaded" "${palette[@]}" -
close_main_window
mapfile -t all < <(paths "${files[@]}")
cache_tool check "${all[@]}" || fail "the cache does not hold a valid entry per picture"
echo "ok: first load wrote a valid entry per picture; closing the window exits with 0"

cache_tool paint 00ffff
start_tavrelo "$app" "$dir"
load_folder
expect_cells "second load did not take the cached entries" 00ffff 00ffff 00ffff 00ffff -
echo "ok: the second run loads the pictures from the cache"

# "Umbennen" (350..430 at y 275), then Return in its dialog for the proposed pattern.
click_client 390 285
dialog=$(find_window '^Dateinamen ändern$')
[[ -n $dialog ]] || fail "rename dialog did not appear"
xdotool windowfocus --sync "$dialog" key Return
renamed=(image_000.png image_001.png image_002.png image_003.png)
mapfile -t new < <(paths "${renamed[@]}")
renamed_on_disk() { [[ $(ls "$dir" | tr '\n' ' ') == "${renamed[*]} " ]]; }
wait_for renamed_on_disk || fail "files were not renamed: $(ls "$dir" | tr '\n' ' ')"
entries_follow() { cache_tool check "${new[@]}" 2>/dev/null; }
wait_for entries_follow || cache_tool check "${new[@]}" || fail "entries did not follow"
cache_tool gone "${all[@]}" || fail "entries of the old names are left"
echo "ok: after the rename the entries follow the new names"
close_main_window
