/* The wuffs decoders as bench/fast_peers.cpp calls them (bench/wuffs_peer.c). */
#pragma once
#include <stddef.h>
#include <stdint.h>
#ifdef __cplusplus
extern "C" {
#endif
/* Decodes a PNG into BGR (alpha: BGRA) in a buffer kept between calls; returns its size, or -1. */
long wuffs_peer_png(const uint8_t* data, size_t len, int alpha, uint32_t* w, uint32_t* h);
/* Decodes every frame of a GIF onto `canvas` (BGRA); returns the frames decoded, or -1. */
long wuffs_peer_gif_frames(const uint8_t* data, size_t len, uint8_t* canvas, size_t canvasSize);
#ifdef __cplusplus
}
#endif
