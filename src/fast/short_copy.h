// A copy of the few dozen bytes of a record. Not installed.

#ifndef SRC_FAST_SHORT_COPY_H_
#define SRC_FAST_SHORT_COPY_H_

#include <cstddef>
#include <cstring>

namespace trellic {

namespace internal {

// memcpy() of `n` bytes, inline: a call of memcpy() of a length it does
// not know costs more than the copy itself at a record's usual length.
// Two moves that may overlap, of the largest size the length holds; past
// 32 bytes, memcpy().
inline void CopyShort(void* to, const void* from, size_t n) {
  auto* out = static_cast<char*>(to);
  const auto* in = static_cast<const char*>(from);
  if (n >= 16 && n <= 32) {
    std::memcpy(out, in, 16);
    std::memcpy(out + n - 16, in + n - 16, 16);
  } else if (n >= 8 && n < 16) {
    std::memcpy(out, in, 8);
    std::memcpy(out + n - 8, in + n - 8, 8);
  } else if (n >= 4 && n < 8) {
    std::memcpy(out, in, 4);
    std::memcpy(out + n - 4, in + n - 4, 4);
  } else {
    std::memcpy(out, in, n);
  }
}

}  // namespace internal

}  // namespace trellic

#endif  // SRC_FAST_SHORT_COPY_H_
