// make_image size seed file
//
// Writes `size` deterministic pseudo-random bytes (xorshift32 from `seed`)
// to `file`: the same image on every machine.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::puts("usage : make_image size seed file");
    return 1;
  }
  const unsigned long long size = std::strtoull(argv[1], nullptr, 0);
  // The base argument 0 lets the seed be given in decimal, in hex as 0x10 or in octal as 010, as
  // the size can.
  uint32_t state = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 0));
  // Seed 0 gives state 1. Xorshift maps 0 to 0, so starting from a zero state would fill the file
  // with zero bytes.
  state = state * 2654435761u + 1;
  FILE* out = std::fopen(argv[3], "wb");
  if (out == nullptr) {
    std::puts("can not create file");
    return 1;
  }
  std::vector<uint8_t> block(1 << 16);
  for (unsigned long long done = 0; done < size; done += block.size()) {
    for (auto& byte : block) {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      byte = static_cast<uint8_t>(state >> 24);
    }
    // Size 70000 gives writes of 65536 and 4464 bytes. The last block is still generated whole, so
    // a shorter image is a prefix of a longer one with the same seed.
    const size_t n = size - done < block.size()
                         ? static_cast<size_t>(size - done)
                         : block.size();
    if (std::fwrite(block.data(), 1, n, out) != n) {
      std::puts("write error");
      return 1;
    }
  }
  if (std::fclose(out) != 0) {
    std::puts("write error");
    return 1;
  }
  return 0;
}
