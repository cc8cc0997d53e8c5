#!/usr/bin/env python3
"""png-images.py FILE.ico...: stores each icon's 48- and 32-pixel images as PNG in place.

Windows reads PNG images in icon files since Vista; a 48-pixel 32-bit image
as a bitmap takes 9 KB and a 32-pixel one 4 KB, as PNG a fraction of it. The
16-pixel images, which small-icon lists take, stay bitmaps. The pixels do not
change.
"""
import struct
import sys
import zlib


def dib_to_png(dib):
    header_size, width, height2, _planes, bits = struct.unpack_from("<IiiHH", dib)
    height = height2 // 2
    if bits != 32:
        raise SystemExit("only 32-bit images are converted")
    stride = width * 4
    rows = []
    for y in range(height):  # a DIB's rows run bottom-up
        row = dib[header_size + (height - 1 - y) * stride:header_size + (height - y) * stride]
        rgba = bytearray()
        for x in range(width):
            b, g, r, a = row[4 * x:4 * x + 4]
            rgba += bytes((r, g, b, a))
        rows.append(b"\0" + bytes(rgba))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b""))


def convert(path):
    data = open(path, "rb").read()
    _reserved, kind, count = struct.unpack_from("<HHH", data)
    entries = [list(struct.unpack_from("<BBBBHHII", data, 6 + 16 * i)) for i in range(count)]
    images = []
    for entry in entries:
        image = data[entry[7]:entry[7] + entry[6]]
        if entry[0] in (48, 32) and not image.startswith(b"\x89PNG"):
            image = dib_to_png(image)
        images.append(image)
    out = bytearray(struct.pack("<HHH", 0, kind, count))
    offset = 6 + 16 * count
    for entry, image in zip(entries, images):
        entry[6], entry[7] = len(image), offset
        out += struct.pack("<BBBBHHII", *entry)
        offset += len(image)
    for image in images:
        out += image
    open(path, "wb").write(out)


for name in sys.argv[1:]:
    convert(name)
