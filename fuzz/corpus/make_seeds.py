#!/usr/bin/env python3
"""Writes the seed inputs of the params, marker-list and IPTC fuzz targets.

Run from the repository root: python3 fuzz/corpus/make_seeds.py
Each seed is a small valid input built here field by field.
"""
import os
import struct

ROOT = os.path.dirname(os.path.abspath(__file__))


def i32(v):
    return struct.pack("<i", v)


def u8(v):
    return struct.pack("<B", v)


def dbl(v):
    return struct.pack("<d", v)


def s(text):
    b = text.encode("latin-1")
    return i32(len(b)) + b


def rgb(b, g, r):
    return bytes((b, g, r))


def marker_list(markers):
    out = u8(0) + i32(len(markers))
    for typ, data in markers:
        out += u8(typ) + i32(len(data)) + data
    return out


def iptc_stream(items):
    out = i32(0) + i32(len(items))
    for rec, ds, data in items:
        out += i32(rec) + i32(ds) + i32(len(data)) + data
    return out


def params(version, palette=(), markers=(), iptc=(), comments=()):
    out = i32(version) + s("seed.tif")
    out += u8(1) if version <= 1 else i32(1)
    for v in (8, 3, 32, 16, 72, 72):
        out += i32(v)
    out += i32(len(palette)) + b"".join(rgb(*c) for c in palette)
    out += u8(5) + i32(0) + u8(2) + i32(1) + i32(0) + i32(0)
    out += s("doc") + s("") + s("page")
    out += i32(1) + i32(2)
    if version >= 4:
        out += i32(1)  # TIFF image count
    out += s("GIF89a") + i32(0) + i32(0) + i32(0) + i32(10)
    out += u8(1) + rgb(0, 0, 0) + u8(0) + i32(32) + i32(16) + rgb(255, 255, 255) + i32(0)
    if version >= 4:
        out += i32(3)  # GIF image count
    out += u8(2) + i32(75) + u8(0) + u8(1) + i32(0) + u8(0)
    if version >= 1:
        out += u8(1)  # JPEG scale
    if version >= 4:
        out += marker_list(markers)
    out += i32(5) + u8(1) + u8(1) + u8(0)
    out += i32(0) if version >= 1 else bytes(8)
    if version >= 3:
        out += rgb(255, 255, 255)
    out += i32(0) + i32(1) + i32(2) if version >= 1 else bytes(8)
    if version >= 3:
        out += rgb(255, 255, 255)
    out += u8(0) + rgb(0, 0, 0) + u8(0) + i32(5)
    if version >= 3:
        out += i32(0) + i32(0) + u8(1) + s("descriptor") + s("author") + dbl(45000.0)
        out += s("job") + rgb(1, 2, 3) + dbl(1.0) + dbl(2.2) + u8(0)
    if version >= 4:
        out += iptc_stream(iptc)
    if version >= 5:
        out += b"".join(c.encode("latin-1") + b"\r\n" for c in comments)
    return out


def dataset(rec, ds, data):
    if len(data) < 0x8000:
        return bytes((0x1C, rec, ds)) + struct.pack(">H", len(data)) + data
    return bytes((0x1C, rec, ds, 0x80, 0x04)) + struct.pack(">I", len(data)) + data


def resource(rid, name, data):
    out = b"8BIM" + struct.pack(">H", rid) + bytes((len(name),)) + name
    if (1 + len(name)) % 2:
        out += b"\0"
    out += struct.pack(">I", len(data)) + data
    if len(data) % 2:
        out += b"\0"
    return out


def write(target, name, data):
    folder = os.path.join(ROOT, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def main():
    pal = [(0, 0, 0), (255, 255, 255), (0, 128, 255)]
    write("params_fuzz", "v5_full", params(5, pal, [(0xE1, b"Exif\0\0"), (0xFE, b"hi")],
                                           [(2, 5, b"name"), (2, 120, b"caption")], ["one", "two"]))
    write("params_fuzz", "v5_empty", params(5))
    write("params_fuzz", "v4", params(4, pal, [(0xED, b"x")], [(2, 25, b"k")]))
    write("params_fuzz", "v3", params(3, pal))
    write("params_fuzz", "v2", params(2, pal))
    write("params_fuzz", "v1", params(1))
    write("params_fuzz", "v0", params(0, pal))

    write("markerlist_fuzz", "empty", marker_list([]))
    write("markerlist_fuzz", "two", marker_list([(0xE1, b"Exif\0\0MM"), (0xFE, b"comment")]))
    write("markerlist_fuzz", "app13", marker_list([(0xED, b"Photoshop 3.0\0" + resource(0x0404, b"", dataset(2, 5, b"t")))]))

    items = dataset(2, 0, b"\0\2") + dataset(2, 5, b"title") + dataset(2, 120, b"caption")
    write("iptc_fuzz", "photoshop", b"Photoshop 3.0\0" + resource(0x0404, b"", items))
    write("iptc_fuzz", "photoshop_other_first",
          b"Photoshop 3.0\0" + resource(0x03ED, b"abc", bytes(16)) + resource(0x0404, b"", items))
    write("iptc_fuzz", "plain", items + b"\xff\xd9")
    write("iptc_fuzz", "extended", dataset(2, 116, b"c" * 0x8000))
    write("iptc_fuzz", "stream_form", iptc_stream([(2, 5, b"ab"), (1, 90, b"")]))


if __name__ == "__main__":
    main()
