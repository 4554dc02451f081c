#!/usr/bin/env bash
# Makes the seed files of the AVI fuzz target: 8 x 6 videos of 2 or 3 frames
# written by ffmpeg (uncompressed top-down and bottom-up, palette, 5-5-5,
# YUY2, UYVY, Motion JPEG; one written to a pipe, so without an index) and,
# by the Python below, RLE8 and RLE4 videos with delta frames and a video
# with OpenDML indexes. Run from the repository root.
set -euo pipefail
c=fuzz/corpus/avi_fuzz
mkdir -p $c
src="-f lavfi -i testsrc=size=8x6:rate=5 -frames:v 3"
ff() { /usr/bin/ffmpeg -v error -y $src "$@"; }
ff -c:v rawvideo -pix_fmt bgr24 $c/bgr24-topdown.avi
ff -c:v rawvideo -pix_fmt bgr24 -flipped_raw_rgb 1 $c/bgr24-bottomup.avi
ff -c:v rawvideo -pix_fmt pal8 $c/pal8.avi
ff -c:v rawvideo -pix_fmt rgb555le $c/rgb555.avi
ff -c:v rawvideo -pix_fmt yuyv422 $c/yuy2.avi
ff -c:v rawvideo -pix_fmt uyvy422 $c/uyvy.avi
ff -c:v mjpeg $c/mjpeg.avi
ff -c:v rawvideo -pix_fmt bgr24 -f avi pipe:1 > $c/bgr24-no-index.avi
/usr/bin/python3 - $c <<'PY'
import struct, sys
out = sys.argv[1]
def chunk(i, p): return i + struct.pack('<I', len(p)) + p + (b'\0' if len(p) & 1 else b'')
def lst(kind, t, p): return chunk(kind, t + p)
def strh(scale, rate, n):
    return b'vids' + b'\0' * 4 + struct.pack('<IHHIIIIIIIIhhhh', 0, 0, 0, 0, scale, rate, 0, n, 0, 0xFFFFFFFF, 0, 0, 0, 8, 6)
def bih(w, h, bits, comp, pal=b'', used=0):
    return struct.pack('<IiiHHIIiiII', 40, w, h, 1, bits, comp, 0, 0, 0, used, 0) + pal
pal = b''.join(bytes((i * 60 % 256, i * 90 % 256, i * 30 % 256, 0)) for i in range(16))
def avi(strf, frames, extra_strl=b'', odml=False):
    hdrl = lst(b'LIST', b'hdrl', chunk(b'avih', struct.pack('<14I', 200000, 0, 0, 0x10, len(frames), 0, 1, 0, 8, 6, 0, 0, 0, 0)[:56])
               + lst(b'LIST', b'strl', chunk(b'strh', strh(1, 5, len(frames))) + chunk(b'strf', strf) + extra_strl))
    movi, idx = b'', b''
    for key, data in frames:
        idx += b'00dc' + struct.pack('<III', 0x10 if key else 0, 4 + len(movi), len(data))
        movi += chunk(b'00dc', data)
    return hdrl, movi, idx
def write(name, hdrl, movi, idx, with_idx1=True):
    body = hdrl + lst(b'LIST', b'movi', movi) + (chunk(b'idx1', idx) if with_idx1 else b'')
    open(out + '/' + name, 'wb').write(lst(b'RIFF', b'AVI ', body))
# RLE8: a key frame of runs, then delta frames (a skip and a run, an early end).
key8 = b''.join(bytes((8, r)) + b'\0\0' for r in range(6)) + b'\0\1'
delta8 = bytes((0, 2, 3, 2, 2, 9, 0, 0, 1, 4, 0, 1))
write('rle8-delta.avi', *avi(bih(8, 6, 8, 1, pal, 16), [(True, key8), (False, delta8), (False, delta8)]))
# RLE4 with a literal of 4 pixels on every row.
key4 = b''.join(bytes((0, 4, 0x12, 0x34, 4, 0x56)) + b'\0\0' for r in range(6)) + b'\0\1'
write('rle4.avi', *avi(bih(8, 6, 4, 2, pal, 16), [(True, key4), (False, b'')]))
# OpenDML: a super index in the stream list, a standard index at the end of the movi list.
frame = bytes(range(144))
frames = [(True, frame), (True, frame[::-1])]
indx_len = 24 + 16
hdrl, movi, idx = avi(bih(8, 6, 24, 0), frames, chunk(b'indx', b'\0' * indx_len))
movi_data = 12 + len(hdrl) + 12
ix = struct.pack('<HBBI4sQI', 2, 0, 1, 2, b'00dc', 0, 0)
at = movi_data
for _, data in frames:
    ix += struct.pack('<II', at + 8, len(data)); at += 8 + len(data)
indx = struct.pack('<HBBI4sIII', 4, 0, 0, 1, b'00dc', 0, 0, 0) + struct.pack('<QII', at, 8 + len(ix), 2)
hdrl, movi, idx = avi(bih(8, 6, 24, 0), frames, chunk(b'indx', indx))
write('opendml.avi', hdrl, movi + chunk(b'ix00', ix), idx, with_idx1=False)
PY
