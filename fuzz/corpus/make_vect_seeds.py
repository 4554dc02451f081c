#!/usr/bin/env python3
# Seeds of oxv_fuzz/ and dxf_fuzz/: vector files of versions 3, 4, 5 and 6
# written field by field (every kind, a group, a PNG bitmap in the table)
# and DXF drawings written by ezdxf (R12, R2000) and by hand (CRLF, padded
# codes). Run from the repository root with /usr/bin/python3.
import os, struct, sys, zlib

OUT = "fuzz/corpus"


def png(w, h):
    raw = b"".join(b"\0" + bytes((x * 40 + y * 7) & 255 for x in range(w * 3)) for y in range(h))
    def chunk(t, d):
        return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xFFFFFFFF)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def head(x1, y1, x2, y2, kind, name=b""):
    return (struct.pack("<iiiiB", x1, y1, x2, y2, kind) + struct.pack("<i", len(name)) + name +
            struct.pack("<iiBiiBB", 0, 0x0000FF, 0, 2, 0xFFFFFF, 1, 15))


def font():
    return struct.pack("<iiiii8B", -14, 0, 300, 300, 700, 1, 0, 0, 0, 0, 0, 4, 34) + b"Arial".ljust(32, b"\0")


def objects(version):
    o = []
    o.append(head(1, 1, 40, 30, 1, b"line") + struct.pack("<BBii", 1, 2, 10, 20))
    o.append(head(2, 2, 30, 20, 2, b"box"))
    o.append(head(5, 5, 40, 25, 3))
    o.append(head(0, 0, 40, 40, 4) + struct.pack("<dd", 0.5, 4.0))
    o.append(head(0, 0, 0, 0, 0, b"group") + struct.pack("<i", 2) + head(3, 3, 12, 12, 5) + struct.pack("<i", 0) +
             head(4, 4, 8, 8, 5) + struct.pack("<i", -1))
    t = head(2, 20, 46, 30, 6, b"text")
    if version >= 4:
        t += b"\x02"
    t += struct.pack("<i", 5) + b"Ornel" + b"\x01" + font()
    o.append(t)
    r = head(2, 28, 46, 28, 7)
    if version >= 5:
        r += b"\x04\x00"
    o.append(r)
    return struct.pack("<i", 7) + b"".join(o)


def oxv(version, magic):
    body = struct.pack("<d", 1.0) + struct.pack("<i", 1) + struct.pack("<i", 1) + png(4, 3)
    data = magic + struct.pack("<i", 0) + body + zlib.compress(objects(version))
    return data[:4] + struct.pack("<i", len(data)) + data[8:]


def main():
    d = os.path.join(OUT, "oxv_fuzz")
    os.makedirs(d, exist_ok=True)
    for v, m in ((3, b"OXV3"), (4, b"OXV4"), (5, b"OXV5"), (5, b"OXV6")):
        open(os.path.join(d, m.decode().lower() + ".oxv"), "wb").write(oxv(v, m))
    d = os.path.join(OUT, "dxf_fuzz")
    os.makedirs(d, exist_ok=True)
    import ezdxf
    for ver in ("R12", "R2000"):
        doc = ezdxf.new(ver)
        msp = doc.modelspace()
        msp.add_line((0, 0), (30, 20))
        msp.add_circle((10, 10), 4)
        msp.add_arc((20, 5), 3, 10, 250)
        if ver == "R12":
            msp.add_polyline2d([(1, 1), (5, 9), (9, 1)], close=True)
        else:
            msp.add_lwpolyline([(1, 1), (5, 9), (9, 1)], close=True)
        msp.add_text("T", dxfattribs={"height": 2, "insert": (2, 15), "rotation": 30})
        msp.dxf.extmin = (0, 0, 0)
        msp.dxf.extmax = (32, 24, 0)
        doc.saveas(os.path.join(d, ver.lower() + ".dxf"))
    hand = [("  0", "SECTION"), ("  2", "HEADER"), ("  9", "$EXTMIN"), (" 10", "1e+20"), (" 20", "1e+20"),
            ("  9", "$EXTMAX"), (" 10", "-1e+20"), (" 20", "-1e+20"), ("  0", "ENDSEC"), ("  0", "SECTION"),
            ("  2", "ENTITIES"), ("  0", "LINE"), (" 10", "1.5"), (" 20", "2"), (" 11", "9"), (" 21", "7.25"),
            ("  0", "POLYLINE"), (" 70", "1"), ("  0", "VERTEX"), (" 10", "0"), (" 20", "0"), ("  0", "VERTEX"),
            (" 10", "3"), (" 20", "4"), ("  0", "SEQEND"), ("  0", "ENDSEC"), ("  0", "EOF")]
    open(os.path.join(d, "crlf.dxf"), "w", newline="").write("".join(c + "\r\n" + v + "\r\n" for c, v in hand))


if __name__ == "__main__":
    main()
