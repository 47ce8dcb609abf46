// Whether this build may hold the wide (AVX2) hot loops, chosen at run
// time: x86-64 with GCC or Clang, and not the plain build. Not installed.

#ifndef SRC_FAST_SIMD_TARGET_H_
#define SRC_FAST_SIMD_TARGET_H_

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && \
    !defined(TRELLIC_PLAIN)
#define TRELLIC_WIDE 1
#include <immintrin.h>
#endif

namespace trellic {}  // namespace trellic

#endif  // SRC_FAST_SIMD_TARGET_H_
