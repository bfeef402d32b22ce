#!/usr/bin/env python3
# make_dng.py RAW16 WIDTH HEIGHT OUT [PREVIEW.jpg PW PH]: a Bayer DNG (RGGB, 16-bit, uncompressed)
# from little-endian 16-bit samples; with a preview, the JPEG is IFD0 and the raw a SubIFD, as
# cameras and converters store them.
import struct, sys

SHORT, LONG, RATIONAL, SRATIONAL, BYTE, ASCII = 3, 4, 5, 10, 1, 2
SIZE = {SHORT: 2, LONG: 4, RATIONAL: 8, SRATIONAL: 8, BYTE: 1, ASCII: 1}

def pack(typ, values):
    if typ == ASCII:
        return values.encode() + b'\0'
    if typ in (RATIONAL, SRATIONAL):
        f = '<II' if typ == RATIONAL else '<ii'
        return b''.join(struct.pack(f, *v) for v in values)
    f = {SHORT: '<H', LONG: '<I', BYTE: '<B'}[typ]
    return b''.join(struct.pack(f, v) for v in values)

def ifd(at, entries, next_ifd=0):
    # entries: (tag, type, values); data that does not fit in 4 bytes follows the IFD
    entries = sorted(entries)
    extra_at = at + 2 + 12 * len(entries) + 4
    head, extra = struct.pack('<H', len(entries)), b''
    for tag, typ, values in entries:
        data = pack(typ, values)
        count = len(data) // SIZE[typ]
        if len(data) <= 4:
            head += struct.pack('<HHI', tag, typ, count) + data.ljust(4, b'\0')
        else:
            head += struct.pack('<HHII', tag, typ, count, extra_at + len(extra))
            extra += data + (b'\0' if len(data) % 2 else b'')
    return head + struct.pack('<I', next_ifd) + extra

raw = open(sys.argv[1], 'rb').read()
w, h, out = int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
preview = open(sys.argv[5], 'rb').read() if len(sys.argv) > 5 else None
camera = [(271, ASCII, 'Tavrelo'), (272, ASCII, 'Bench'), (274, SHORT, [1]),
          (50706, BYTE, [1, 4, 0, 0]), (50707, BYTE, [1, 1, 0, 0]),
          (50708, ASCII, 'Tavrelo Bench'),
          (50721, SRATIONAL, [(1, 1), (0, 1), (0, 1), (0, 1), (1, 1), (0, 1), (0, 1), (0, 1), (1, 1)]),
          (50728, RATIONAL, [(1, 1), (1, 1), (1, 1)]), (50778, SHORT, [21])]

def raw_entries(offset):
    return [(254, LONG, [0]), (256, LONG, [w]), (257, LONG, [h]), (258, SHORT, [16]),
            (259, SHORT, [1]), (262, SHORT, [32803]), (273, LONG, [offset]), (277, SHORT, [1]),
            (278, LONG, [h]), (279, LONG, [len(raw)]), (284, SHORT, [1]),
            (33421, SHORT, [2, 2]), (33422, BYTE, [0, 1, 1, 2]), (50714, LONG, [0]),
            (50717, LONG, [65535])]

# Sizes do not depend on the offsets' values: lay out once with zeros, then for real.
def layout(offsets):
    if preview is None:
        ifd0 = ifd(8, raw_entries(offsets[0]) + camera)
        return [ifd0], [8 + len(ifd0)]
    pw, ph = int(sys.argv[6]), int(sys.argv[7])
    ifd0 = ifd(8, camera + [(254, LONG, [1]), (256, LONG, [pw]), (257, LONG, [ph]),
                            (258, SHORT, [8, 8, 8]), (259, SHORT, [7]), (262, SHORT, [6]),
                            (273, LONG, [offsets[1]]), (277, SHORT, [3]), (278, LONG, [ph]),
                            (279, LONG, [len(preview)]), (284, SHORT, [1]),
                            (330, LONG, [offsets[2]])])
    sub_at = 8 + len(ifd0)
    sub = ifd(sub_at, raw_entries(offsets[0]))
    preview_at = sub_at + len(sub)
    return [ifd0, sub], [preview_at + len(preview) + (len(preview) & 1), preview_at, sub_at]

blocks, offsets = layout([0, 0, 0])
blocks, offsets = layout(offsets)
with open(out, 'wb') as f:
    f.write(b'II*\0' + struct.pack('<I', 8))
    for b in blocks:
        f.write(b)
    if preview is not None:
        f.write(preview + (b'\0' if len(preview) & 1 else b''))
    f.write(raw)
