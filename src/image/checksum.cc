#include "srecord/checksum.h"

#include <zlib.h>

#include <boost/crc.hpp>
#include <cassert>
#include <cstring>

#include "src/io/loaded_library.h"

namespace trellic {

namespace {

// The register of every CRC lives in the low bits of the 64-bit state; the
// state of a sum is the total of its bytes.
using Feed = uint64_t (*)(uint64_t state, const uint8_t* data, size_t length);
using FeedRepeated = uint64_t (*)(uint64_t state, uint8_t byte, uint64_t count);
using Finish = uint32_t (*)(uint64_t state);

// A run of one byte is fed to a CRC from a stack block of this size: large
// enough that zlib's and Boost's loops run at full speed, small enough for
// any stack.
constexpr size_t REPEAT_BLOCK_SIZE = 4096;

// crc32 is zlib's: several times faster than a table a byte at a time
// (bench/checksum_speed). zlib keeps the finished value between pieces and
// starts from 0. zlib is loaded with the first CRC-32 computed; where it
// cannot be, Boost's table gives the same values.
using ZlibCrc32 = decltype(&::crc32_z);

ZlibCrc32 FindZlibCrc32() {
  static internal::LoadedLibrary library("libz.so.1");
  static const ZlibCrc32 function = library.Only<ZlibCrc32>("crc32_z");
  return function;
}

uint64_t ZlibCrc32Feed(uint64_t state, const uint8_t* data, size_t length) {
  if (const ZlibCrc32 crc32 = FindZlibCrc32()) {
    return crc32(static_cast<uLong>(state), data, length);
  }
  // The register is the finished value with its final XOR undone.
  boost::crc_32_type crc(static_cast<uint32_t>(state) ^ 0xFFFFFFFFu);
  crc.process_bytes(data, length);
  return crc.checksum();
}

uint32_t ZlibCrc32Finish(uint64_t state) {
  return static_cast<uint32_t>(state);
}

// The other CRCs are Boost's: a crc_optimal takes the register it was left
// with and gives it back, so the state holds it between pieces.
template <typename Crc>
uint64_t BoostFeed(uint64_t state, const uint8_t* data, size_t length) {
  Crc crc(static_cast<typename Crc::value_type>(state));
  crc.process_bytes(data, length);
  return crc.get_interim_remainder();
}

template <typename Crc>
uint32_t BoostFinish(uint64_t state) {
  const Crc crc(static_cast<typename Crc::value_type>(state));
  return static_cast<uint32_t>(crc.checksum());
}

// Parameters in Boost's order: width, polynomial, init, xorout, reflected
// in, reflected out (the header lists them as the catalogue does).
using Crc32c =
    boost::crc_optimal<32, 0x1EDC6F41, 0xFFFFFFFF, 0xFFFFFFFF, true, true>;
using Crc32Mpeg2 =
    boost::crc_optimal<32, 0x04C11DB7, 0xFFFFFFFF, 0, false, false>;
using Crc16Ccitt = boost::crc_optimal<16, 0x1021, 0xFFFF, 0, false, false>;
using Crc16Xmodem = boost::crc_optimal<16, 0x1021, 0, 0, false, false>;
using Crc16Modbus = boost::crc_optimal<16, 0x8005, 0xFFFF, 0, true, true>;
using Crc16Arc = boost::crc_optimal<16, 0x8005, 0, 0, true, true>;

template <Feed feed>
uint64_t FeedInBlocks(uint64_t state, uint8_t byte, uint64_t count) {
  uint8_t block[REPEAT_BLOCK_SIZE];
  const size_t filled = count < REPEAT_BLOCK_SIZE ? static_cast<size_t>(count)
                                                  : REPEAT_BLOCK_SIZE;
  std::memset(block, byte, filled);
  while (count > 0) {
    const size_t piece = count < filled ? static_cast<size_t>(count) : filled;
    state = feed(state, block, piece);
    count -= piece;
  }
  return state;
}

// Adds the bytes eight at a time: each 64-bit word is split into four
// 16-bit lanes of two bytes each (at most 2 * 255 = 510 a word), and a lane
// holds the sum of 128 words (65280) without overflow.
constexpr size_t WORDS_PER_LANE_SUM = 128;
constexpr uint64_t EVEN_BYTES = 0x00FF00FF00FF00FFu;
constexpr uint64_t LOW_LANE_PAIRS = 0x0000FFFF0000FFFFu;

uint64_t SumFeed(uint64_t state, const uint8_t* data, size_t length) {
  while (length >= 8) {
    size_t words = length / 8;
    if (words > WORDS_PER_LANE_SUM) words = WORDS_PER_LANE_SUM;
    uint64_t lanes = 0;
    for (size_t i = 0; i < words; ++i) {
      uint64_t word;
      std::memcpy(&word, data + 8 * i, sizeof word);
      lanes += (word & EVEN_BYTES) + ((word >> 8) & EVEN_BYTES);
    }
    // Four 16-bit lanes into two 32-bit ones, then those two added.
    lanes = (lanes & LOW_LANE_PAIRS) + ((lanes >> 16) & LOW_LANE_PAIRS);
    state += (lanes & 0xFFFFFFFFu) + (lanes >> 32);
    data += 8 * words;
    length -= 8 * words;
  }
  for (size_t i = 0; i < length; ++i) state += data[i];
  return state;
}

uint64_t SumFeedRepeated(uint64_t state, uint8_t byte, uint64_t count) {
  return state + uint64_t{byte} * count;  // modulo 2^64; 2^32 is kept
}

uint32_t Sum8Finish(uint64_t state) {
  return static_cast<uint32_t>(state & 0xFFu);
}
uint32_t Sum16Finish(uint64_t state) {
  return static_cast<uint32_t>(state & 0xFFFFu);
}
uint32_t Sum32Finish(uint64_t state) {
  return static_cast<uint32_t>(state & 0xFFFFFFFFu);
}
uint32_t Sum8NegFinish(uint64_t state) {
  return static_cast<uint32_t>((0 - state) & 0xFFu);
}

struct AlgorithmFacts {
  ChecksumAlgorithm algorithm;
  const char* name;
  int width;
  uint64_t initialState;
  Feed feed;
  FeedRepeated feedRepeated;
  Finish finish;
};

template <typename Crc>
constexpr AlgorithmFacts BoostCrc(ChecksumAlgorithm algorithm,
                                  const char* name) {
  return {algorithm,
          name,
          static_cast<int>(Crc::bit_count / 8),
          Crc::initial_remainder,
          BoostFeed<Crc>,
          FeedInBlocks<BoostFeed<Crc>>,
          BoostFinish<Crc>};
}

// One row an algorithm, in the order of ChecksumAlgorithm.
constexpr AlgorithmFacts ALGORITHMS[] = {
    {ChecksumAlgorithm::CRC32, "crc32", 4, 0, ZlibCrc32Feed,
     FeedInBlocks<ZlibCrc32Feed>, ZlibCrc32Finish},
    BoostCrc<Crc32c>(ChecksumAlgorithm::CRC32C, "crc32c"),
    BoostCrc<Crc32Mpeg2>(ChecksumAlgorithm::CRC32_MPEG2, "crc32-mpeg2"),
    BoostCrc<Crc16Ccitt>(ChecksumAlgorithm::CRC16_CCITT, "crc16-ccitt"),
    BoostCrc<Crc16Xmodem>(ChecksumAlgorithm::CRC16_XMODEM, "crc16-xmodem"),
    BoostCrc<Crc16Modbus>(ChecksumAlgorithm::CRC16_MODBUS, "crc16-modbus"),
    BoostCrc<Crc16Arc>(ChecksumAlgorithm::CRC16_ARC, "crc16-arc"),
    {ChecksumAlgorithm::SUM8, "sum8", 1, 0, SumFeed, SumFeedRepeated,
     Sum8Finish},
    {ChecksumAlgorithm::SUM16, "sum16", 2, 0, SumFeed, SumFeedRepeated,
     Sum16Finish},
    {ChecksumAlgorithm::SUM32, "sum32", 4, 0, SumFeed, SumFeedRepeated,
     Sum32Finish},
    {ChecksumAlgorithm::SUM8_NEG, "sum8-neg", 1, 0, SumFeed, SumFeedRepeated,
     Sum8NegFinish},
};
constexpr size_t ALGORITHM_COUNT = sizeof ALGORITHMS / sizeof ALGORITHMS[0];

constexpr bool RowsInEnumOrder() {
  for (size_t i = 0; i < ALGORITHM_COUNT; ++i) {
    if (static_cast<size_t>(ALGORITHMS[i].algorithm) != i) return false;
  }
  return true;
}
static_assert(RowsInEnumOrder(), "ALGORITHMS is indexed by the enum");
static_assert(ALGORITHMS[ALGORITHM_COUNT - 1].algorithm ==
                  ChecksumAlgorithm::SUM8_NEG,
              "the last algorithm has its row");

const AlgorithmFacts& FactsOf(ChecksumAlgorithm algorithm) {
  const size_t index = static_cast<size_t>(algorithm);
  assert(index < ALGORITHM_COUNT);
  return ALGORITHMS[index];
}

// The names for ChecksumNames(), taken from ALGORITHMS.
struct NameList {
  const char* names[ALGORITHM_COUNT + 1];
};

constexpr NameList MakeNameList() {
  NameList list{};
  for (size_t i = 0; i < ALGORITHM_COUNT; ++i) {
    list.names[i] = ALGORITHMS[i].name;
  }
  list.names[ALGORITHM_COUNT] = nullptr;
  return list;
}

constexpr NameList NAMES = MakeNameList();

}  // namespace

bool ChecksumAlgorithmByName(const char* name, ChecksumAlgorithm* algorithm) {
  if (name == nullptr) return false;
  for (const AlgorithmFacts& facts : ALGORITHMS) {
    if (std::strcmp(name, facts.name) == 0) {
      *algorithm = facts.algorithm;
      return true;
    }
  }
  return false;
}

const char* ChecksumName(ChecksumAlgorithm algorithm) {
  return FactsOf(algorithm).name;
}

const char* const* ChecksumNames() { return NAMES.names; }

int ChecksumWidth(ChecksumAlgorithm algorithm) {
  return FactsOf(algorithm).width;
}

ImageChecksum::ImageChecksum(ChecksumAlgorithm chosen)
    : algorithm(chosen), state(FactsOf(chosen).initialState) {}

void ImageChecksum::Start() { state = FactsOf(algorithm).initialState; }

void ImageChecksum::Update(const uint8_t* data, size_t length) {
  // zlib takes a null pointer as a request to start over.
  if (length == 0) return;
  state = FactsOf(algorithm).feed(state, data, length);
}

void ImageChecksum::UpdateRepeated(uint8_t byte, uint64_t count) {
  if (count == 0) return;
  state = FactsOf(algorithm).feedRepeated(state, byte, count);
}

uint32_t ImageChecksum::Value() const {
  return FactsOf(algorithm).finish(state);
}

void ImageChecksum::StoreValue(ChecksumByteOrder order,
                               uint8_t* destination) const {
  const uint32_t value = Value();
  const int width = Width();
  for (int i = 0; i < width; ++i) {
    const auto byte = static_cast<uint8_t>(value >> (8 * i));
    const int at =
        order == ChecksumByteOrder::LITTLE_ENDIAN_ORDER ? i : width - 1 - i;
    destination[at] = byte;
  }
}

}  // namespace trellic
