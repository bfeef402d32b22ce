#!/usr/bin/env python3
"""The checked-in icons are what resources/make_icons.py draws: the .ico files byte for
byte, the theme PNGs pixel for pixel (their compressed bytes may differ between zlib
builds), and each PNG is as large as the folder it is installed to says.

Usage: check_icons.py RESOURCES_DIR
"""

import struct
import subprocess
import sys
import tempfile
import zlib
from pathlib import Path


def png_pixels(data):
    """(width, height, raw scanlines) of a PNG with one or more IDAT chunks."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    pos, idat, header = 8, b"", None
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        kind = data[pos + 4:pos + 8]
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = body
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height = struct.unpack(">II", header[:8])
    return width, height, header[8:], zlib.decompress(idat)


def main():
    resources = Path(sys.argv[1])
    failures = []
    with tempfile.TemporaryDirectory() as out:
        subprocess.run([sys.executable, str(resources / "make_icons.py"), out], check=True)
        drawn = sorted(p.relative_to(out) for p in Path(out).rglob("*") if p.is_file())
        for name in drawn:
            fresh = (Path(out) / name).read_bytes()
            stored_path = resources / name
            if not stored_path.exists():
                failures.append(f"{name}: drawn but not checked in")
                continue
            stored = stored_path.read_bytes()
            if name.suffix == ".png":
                if png_pixels(fresh) != png_pixels(stored):
                    failures.append(f"{name}: pixels differ from the generator's")
                size = name.parts[1]  # hicolor/SIZExSIZE/apps/...
                width, height, _, _ = png_pixels(stored)
                if size != f"{width}x{height}":
                    failures.append(f"{name}: {width}x{height} in folder {size}")
            elif fresh != stored:
                failures.append(f"{name}: bytes differ from the generator's")
    sizes = sorted(p.parts[-3] for p in (resources / "hicolor").rglob("tavrelo.png"))
    want = sorted(f"{s}x{s}" for s in (32, 48, 64, 128, 256))
    if sizes != want:
        failures.append(f"theme sizes {sizes}, want {want}")
    for failure in failures:
        print("FAIL:", failure)
    if not failures:
        print(f"ok: {len(drawn)} icons as drawn by the generator")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
