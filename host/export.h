// Symbol visibility of the public API. The library is built with hidden
// symbols by default; every public header opens ORNEL_PUBLIC_BEGIN after its
// includes and closes ORNEL_PUBLIC_END at its end, so what it declares is
// exported and everything declared elsewhere (internal headers, source
// files) stays inside the library.
#pragma once

#if defined(__GNUC__) || defined(__clang__)
#define ORNEL_API __attribute__((visibility("default")))
#define ORNEL_PUBLIC_BEGIN _Pragma("GCC visibility push(default)")
#define ORNEL_PUBLIC_END _Pragma("GCC visibility pop")
#else
#define ORNEL_API
#define ORNEL_PUBLIC_BEGIN
#define ORNEL_PUBLIC_END
#endif
