// checksum_speed [MiB]
//
// Prints how fast each checksum runs over a pseudo-random buffer (64 MiB
// unless told otherwise): fed whole with Update(), and as a run of one byte
// with UpdateRepeated(). Beside crc32, which the library takes from zlib,
// the same CRC from Boost's byte-at-a-time table, which the other CRCs use:
// the reason crc32 is zlib's. Best of five rounds each.

#include <boost/crc.hpp>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "srecord/checksum.h"

using trellic::ChecksumAlgorithm;
using trellic::ChecksumAlgorithmByName;
using trellic::ChecksumNames;
using trellic::ImageChecksum;

namespace {

constexpr int ROUNDS = 5;

// The fastest of ROUNDS runs of `run`, in seconds.
template <typename Run>
double BestSeconds(Run run) {
  double best = 0;
  for (int round = 0; round < ROUNDS; ++round) {
    const auto start = std::chrono::steady_clock::now();
    run();
    const std::chrono::duration<double> took =
        std::chrono::steady_clock::now() - start;
    if (round == 0 || took.count() < best) best = took.count();
  }
  return best;
}

// A sum of a run takes constant time: shown so, not as a throughput.
constexpr double CONSTANT_TIME = 1e-5;

void PrintRow(const char* name, const char* how, uint32_t value, double seconds,
              double mebibytes) {
  std::printf("  %-14s %-10s %08X %9.3f ms", name, how,
              static_cast<unsigned>(value), seconds * 1e3);
  if (seconds < CONSTANT_TIME) {
    std::puts("  constant time");
  } else {
    std::printf(" %9.0f MiB/s\n", mebibytes / seconds);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const unsigned long mebibytes =
      argc > 1 ? std::strtoul(argv[1], nullptr, 0) : 64;
  if (mebibytes == 0) {
    std::puts("usage : checksum_speed [MiB]");
    return 1;
  }
  std::vector<uint8_t> buffer(mebibytes << 20);
  uint32_t state = 2654435761u;
  for (auto& byte : buffer) {
    state ^= state << 13;  // xorshift32
    state ^= state >> 17;
    state ^= state << 5;
    byte = static_cast<uint8_t>(state >> 24);
  }
  const auto size = static_cast<double>(mebibytes);
  std::printf("checksums over %lu MiB, best of %d\n", mebibytes, ROUNDS);

  for (const char* const* name = ChecksumNames(); *name != nullptr; ++name) {
    ChecksumAlgorithm algorithm = ChecksumAlgorithm::CRC32;
    ChecksumAlgorithmByName(*name, &algorithm);
    uint32_t value = 0;
    double seconds = BestSeconds([&] {
      ImageChecksum checksum(algorithm);
      checksum.Update(buffer.data(), buffer.size());
      value = checksum.Value();
    });
    PrintRow(*name, "buffer", value, seconds, size);
    seconds = BestSeconds([&] {
      ImageChecksum checksum(algorithm);
      checksum.UpdateRepeated(0xFF, buffer.size());
      value = checksum.Value();
    });
    PrintRow(*name, "run of FF", value, seconds, size);
  }

  uint32_t value = 0;
  const double seconds = BestSeconds([&] {
    boost::crc_32_type crc;
    crc.process_bytes(buffer.data(), buffer.size());
    value = crc.checksum();
  });
  PrintRow("crc32 (Boost)", "buffer", value, seconds, size);
  return 0;
}
