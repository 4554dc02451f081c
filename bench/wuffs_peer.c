/* The wuffs side of bench/fast_peers.cpp: a PNG decoded into a caller's
 * buffer and every frame of a GIF animation composited onto one canvas, both
 * from bytes in memory. Built into that benchmark only. */
#define WUFFS_IMPLEMENTATION
#define WUFFS_CONFIG__MODULES
#define WUFFS_CONFIG__MODULE__BASE
#define WUFFS_CONFIG__MODULE__ADLER32
#define WUFFS_CONFIG__MODULE__CRC32
#define WUFFS_CONFIG__MODULE__DEFLATE
#define WUFFS_CONFIG__MODULE__ZLIB
#define WUFFS_CONFIG__MODULE__PNG
#define WUFFS_CONFIG__MODULE__LZW
#define WUFFS_CONFIG__MODULE__GIF
#include "wuffs-v0.3.c"

#include <stdlib.h>

#include "wuffs_peer.h"

/* Buffers kept from call to call, so the peer's times hold no page faults
 * of fresh memory (ours allocates its bitmap each time: the stricter side). */
static uint8_t* Keep(uint8_t** buf, size_t* cap, size_t n) {
    /* The kept block only grows: a request within the current capacity returns it as is, with
       whatever bytes the previous call left, while a larger one frees it and allocates exactly n
       bytes, and a failed malloc leaves the capacity at 0 and returns null. */
    if (n > *cap) {
        free(*buf);
        *buf = malloc(n ? n : 1);
        *cap = *buf ? n : 0;
    }
    return *buf;
}
/* Both decoders share work_ as scratch, but only the PNG path uses pixels_; the GIF path draws
   into the caller's canvas. */
static uint8_t *pixels_, *work_;
static size_t pixelsCap_, workCap_;

/* Wraps caller memory as a pixel buffer without copying it, so size must cover w × h times the
   bytes per pixel of fmt. */
static wuffs_base__pixel_buffer PixelBuffer(uint32_t fmt, uint32_t w, uint32_t h, uint8_t* pixels, size_t size) {
    wuffs_base__pixel_config pc;
    wuffs_base__pixel_config__set(&pc, fmt, WUFFS_BASE__PIXEL_SUBSAMPLING__NONE, w, h);
    wuffs_base__pixel_buffer pb;
    wuffs_base__pixel_buffer__set_from_slice(&pb, &pc, wuffs_base__make_slice_u8(pixels, size));
    return pb;
}

/* Returns the decoded byte count, or -1 if allocation, the header or the frame fails; *w and *h
   are set as soon as the header decodes, even when a later step fails. */
long wuffs_peer_png(const uint8_t* data, size_t len, int alpha, uint32_t* w, uint32_t* h) {
    wuffs_png__decoder* d = wuffs_png__decoder__alloc();
    if (!d) return -1;
    wuffs_base__io_buffer src = wuffs_base__ptr_u8__reader((uint8_t*)data, len, true);
    wuffs_base__image_config ic;
    long result = -1;
    wuffs_base__status st = wuffs_png__decoder__decode_image_config(d, &ic, &src);
    if (wuffs_base__status__is_ok(&st)) {
        *w = wuffs_base__pixel_config__width(&ic.pixcfg);
        *h = wuffs_base__pixel_config__height(&ic.pixcfg);
        const size_t bpp = alpha ? 4 : 3;
        /* For example, a 100 × 50 picture without alpha needs 100 × 50 × 3 = 15000 bytes, which is
           what a successful call returns. */
        const size_t size = (size_t)*w * *h * bpp;
        const uint64_t wl = wuffs_png__decoder__workbuf_len(d).max_incl;
        uint8_t* work = Keep(&work_, &workCap_, wl);
        uint8_t* out = Keep(&pixels_, &pixelsCap_, size);
        if (!work || !out) {
            free(d);
            return -1;
        }
        wuffs_base__pixel_buffer pb = PixelBuffer(alpha ? WUFFS_BASE__PIXEL_FORMAT__BGRA_NONPREMUL
                                                        : WUFFS_BASE__PIXEL_FORMAT__BGR,
                                                  *w, *h, out, size);
        /* SRC blending overwrites every pixel, so the stale contents of the kept buffer do not
           show through. */
        st = wuffs_png__decoder__decode_frame(d, &pb, &src, WUFFS_BASE__PIXEL_BLEND__SRC,
                                              wuffs_base__make_slice_u8(work, wl), NULL);
        result = wuffs_base__status__is_ok(&st) ? (long)size : -1;
    }
    free(d);
    return result;
}

/* Returns the number of frames drawn, or -1 when the decoder cannot be allocated, the canvas is
   too small (320 × 240 needs 307200 bytes) or any frame fails; a GIF without frames returns 0. */
long wuffs_peer_gif_frames(const uint8_t* data, size_t len, uint8_t* canvas, size_t canvasSize) {
    wuffs_gif__decoder* d = wuffs_gif__decoder__alloc();
    if (!d) return -1;
    wuffs_base__io_buffer src = wuffs_base__ptr_u8__reader((uint8_t*)data, len, true);
    wuffs_base__image_config ic;
    long frames = -1;
    wuffs_base__status st = wuffs_gif__decoder__decode_image_config(d, &ic, &src);
    if (wuffs_base__status__is_ok(&st)) {
        const uint32_t w = wuffs_base__pixel_config__width(&ic.pixcfg);
        const uint32_t h = wuffs_base__pixel_config__height(&ic.pixcfg);
        if ((size_t)w * h * 4 <= canvasSize) {
            const uint64_t wl = wuffs_gif__decoder__workbuf_len(d).max_incl;
            uint8_t* work = Keep(&work_, &workCap_, wl);
            wuffs_base__pixel_buffer pb =
                PixelBuffer(WUFFS_BASE__PIXEL_FORMAT__BGRA_NONPREMUL, w, h, canvas, (size_t)w * h * 4);
            frames = 0;
            for (;;) {
                wuffs_base__frame_config fc;
                st = wuffs_gif__decoder__decode_frame_config(d, &fc, &src);
                /* The end-of-data note is the loop's normal exit, so it is checked before the
                   general status test. */
                if (st.repr == wuffs_base__note__end_of_data) break;
                if (!wuffs_base__status__is_ok(&st)) {
                    frames = -1;
                    break;
                }
                /* Frames are blended over what is already on the canvas, and the canvas is not
                   cleared here, so the caller's prior contents show beneath the first frame. */
                st = wuffs_gif__decoder__decode_frame(d, &pb, &src, WUFFS_BASE__PIXEL_BLEND__SRC_OVER,
                                                      wuffs_base__make_slice_u8(work, wl), NULL);
                if (!wuffs_base__status__is_ok(&st)) {
                    frames = -1;
                    break;
                }
                ++frames;
            }
        }
    }
    free(d);
    return frames;
}
