// Vector code shared by the processing routines and codecs: the attribute
// that builds a kernel for several x86-64 instruction-set levels chosen at
// run time, the CPU-feature checks, and the switch for the byte-permute
// table lookups. Kernels written without branches over __restrict pointers
// vectorise under ORNEL_VECTOR_CLONES; the results never depend on the level.
#pragma once

// Give functions built this way internal linkage (an anonymous namespace):
// GCC exports the run-time dispatcher of an external one from the shared
// library whatever its visibility.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define ORNEL_VECTOR_CLONES __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#else
#define ORNEL_VECTOR_CLONES
#endif

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
// 64-byte table lookups with the byte-permute instructions.
#define ORNEL_BYTE_PERMUTE_TABLES 1
#define ORNEL_PERMUTE_TARGET __attribute__((target("avx512f,avx512bw,avx512vbmi")))
// Hand-written 256-bit integer kernels, chosen once by OXUseAVX2().
#define ORNEL_AVX2_KERNELS 1
#define ORNEL_AVX2_TARGET __attribute__((target("avx2,fma")))
#endif

#include <atomic>

namespace ornel {

#ifdef ORNEL_BYTE_PERMUTE_TABLES
// The byte-permute instructions (and the operating system's support for the
// 512-bit registers, which the compiler's check includes).
inline bool OXHasBytePermute() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi");
    }();
    return has;
}
#endif

// Switches the hand-written kernels off, so a test can compare their results
// with the portable code's (which must be the same). Process-wide.
inline std::atomic<bool>& OXPortableKernelsOnly() {
    static std::atomic<bool> only{false};
    return only;
}

// Switches the byte-permute kernels alone off, so that a test (or a
// measurement) on a processor that has them runs the 256-bit kernels that
// processors without them get. Process-wide.
inline std::atomic<bool>& OXBytePermuteOff() {
    static std::atomic<bool> off{false};
    return off;
}

#ifdef ORNEL_AVX2_KERNELS
// The 256-bit integer instructions, unless the portable code is forced.
inline bool OXUseAVX2() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    }();
    return has && !OXPortableKernelsOnly().load(std::memory_order_relaxed);
}
#endif

}  // namespace ornel
