// Character and block I/O without the stream's lock where the C library
// offers it: an object serves one file operation on one thread.

#ifndef SRC_IO_STDIO_UNLOCKED_H_
#define SRC_IO_STDIO_UNLOCKED_H_

#include <cstdio>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace trellic {

namespace internal {

// Reads up to `size` bytes; fewer only at the end of the input or on an
// error.
inline size_t GetBytes(char* buffer, size_t size, FILE* stream) {
#if defined(__GLIBC__)
  return fread_unlocked(buffer, 1, size, stream);
#else
  return std::fread(buffer, 1, size, stream);
#endif
}

// Copies [text, end) to `out` up to the first line feed, CR or byte 1A,
// and returns where that is (`end` if there is none). Stores only within
// out[0, end - text), though possibly past the text it copies.
inline const char* CopyToLineEnd(const char* text, const char* end, char* out) {
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i sub = _mm_set1_epi8(0x1A);
  for (; end - text >= 16; text += 16, out += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
    const __m128i hit =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr)),
                     _mm_cmpeq_epi8(v, sub));
    const int mask = _mm_movemask_epi8(hit);
    if (mask != 0) {
      return text + __builtin_ctz(static_cast<unsigned>(mask));
    }
  }
#endif
  for (; text < end; ++text, ++out) {
    const char c = *text;
    if (c == '\n' || c == '\r' || c == 0x1A) {
      return text;
    }
    *out = c;
  }
  return end;
}

// True if all `length` bytes were taken by the stream.
inline bool PutBytes(const char* bytes, size_t length, FILE* stream) {
  if (length == 0) {
    return true;
  }
#if defined(__GLIBC__)
  return fwrite_unlocked(bytes, 1, length, stream) == length;
#else
  return std::fwrite(bytes, 1, length, stream) == length;
#endif
}

inline bool PutCrLf(FILE* stream) {
#if defined(__GLIBC__)
  return putc_unlocked('\r', stream) != EOF &&
         putc_unlocked('\n', stream) != EOF;
#else
  return std::fputs("\r\n", stream) != EOF;
#endif
}

// The first line feed in `text`, or its terminating NUL.
inline const char* FindLineFeedOrEnd(const char* text) {
#if defined(__GLIBC__)
  return strchrnul(text, '\n');
#else
  const char* end = text;
  while (*end != '\0' && *end != '\n') {
    ++end;
  }
  return end;
#endif
}

}  // namespace internal

}  // namespace trellic

#endif  // SRC_IO_STDIO_UNLOCKED_H_
