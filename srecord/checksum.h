// Checksums over a memory image, of the kinds boot loaders check: a CRC or
// a sum over a range of the image, stored into the image at an address.
//
// Each CRC is named after its entry in the public catalogue of parametrised
// CRCs: width, polynomial, initial register, whether input bytes and the
// result are reflected, and the value XORed in at the end. Each is known by
// its check value, the CRC of the nine ASCII bytes "123456789".
//
//   name          catalogue        width  check
//   crc32         CRC-32/ISO-HDLC  4      CBF43926
//   crc32c        CRC-32/ISCSI     4      E3069283
//   crc32-mpeg2   CRC-32/MPEG-2    4      0376E6E7
//   crc16-ccitt   CRC-16/IBM-3740  2      29B1
//   crc16-xmodem  CRC-16/XMODEM    2      31C3
//   crc16-modbus  CRC-16/MODBUS    2      4B37
//   crc16-arc     CRC-16/ARC       2      BB3D
//   sum8          bytes added      1      DD
//   sum16         bytes added      2      01DD
//   sum32         bytes added      4      000001DD
//   sum8-neg      0 - sum8         1      23
//
// A value is stored in the image as Width() bytes, in the byte order the
// boot loader reads it.
//
// Nothing here throws, prints or allocates.

#ifndef SRECORD_CHECKSUM_H_
#define SRECORD_CHECKSUM_H_

#include <cstddef>
#include <cstdint>

namespace trellic {

// The algorithms, in the order of ChecksumNames(). "Reflected" means
// least significant bit first: the bytes enter the register bit 0 first,
// and the register is read out bit-reversed.
enum class ChecksumAlgorithm : int32_t {
  // "crc32", CRC-32/ISO-HDLC (zlib, Ethernet, PKZIP): polynomial 04C11DB7,
  // init FFFFFFFF, reflected in and out, xorout FFFFFFFF.
  CRC32,
  // "crc32c", CRC-32/ISCSI (Castagnoli): polynomial 1EDC6F41, init
  // FFFFFFFF, reflected in and out, xorout FFFFFFFF.
  CRC32C,
  // "crc32-mpeg2", CRC-32/MPEG-2: polynomial 04C11DB7, init FFFFFFFF, not
  // reflected, xorout 0.
  CRC32_MPEG2,
  // "crc16-ccitt", CRC-16/IBM-3740 (the "CCITT-FALSE" of many boot
  // loaders): polynomial 1021, init FFFF, not reflected, xorout 0.
  CRC16_CCITT,
  // "crc16-xmodem", CRC-16/XMODEM: polynomial 1021, init 0, not reflected,
  // xorout 0.
  CRC16_XMODEM,
  // "crc16-modbus", CRC-16/MODBUS: polynomial 8005, init FFFF, reflected in
  // and out, xorout 0.
  CRC16_MODBUS,
  // "crc16-arc", CRC-16/ARC: polynomial 8005, init 0, reflected in and out,
  // xorout 0.
  CRC16_ARC,
  // "sum8", "sum16", "sum32": the bytes added as unsigned numbers, modulo
  // 2^8, 2^16 or 2^32.
  SUM8,
  SUM16,
  SUM32,
  // "sum8-neg": the two's complement of sum8, so that the bytes and the
  // value add up to 0 modulo 256.
  SUM8_NEG,
};

// How a value's bytes are laid out in the image.
enum class ChecksumByteOrder : int32_t {
  LITTLE_ENDIAN_ORDER,  // least significant byte at the lowest address
  BIG_ENDIAN_ORDER,     // most significant byte at the lowest address
};

// Sets `*algorithm` to the algorithm called `name`, which is one of
// ChecksumNames() exactly (lower case), and returns true. Returns false,
// leaving `*algorithm` as it was, for any other name or a null `name`.
bool ChecksumAlgorithmByName(const char* name, ChecksumAlgorithm* algorithm);

// The name of `algorithm`, as ChecksumAlgorithmByName() takes it. Static
// storage: valid for the whole program.
const char* ChecksumName(ChecksumAlgorithm algorithm);

// Every name, in the order of ChecksumAlgorithm, followed by a null
// pointer: for listing the choices. Static storage.
const char* const* ChecksumNames();

// The number of bytes of the value of `algorithm`: 1, 2 or 4.
int ChecksumWidth(ChecksumAlgorithm algorithm);

// A checksum computed over consecutive pieces of input: Update() and
// UpdateRepeated() in any mix, in the order the bytes come in the range,
// then Value(). It holds no resource: a copy carries on from where the
// original was, independently of it.
class ImageChecksum {
 public:
  // REQUIRES: `chosen` is one of the enumerators of ChecksumAlgorithm.
  // Starts over no bytes.
  explicit ImageChecksum(ChecksumAlgorithm chosen);

  // Starts again over no bytes, with the same algorithm.
  void Start();

  // Feeds the `length` bytes at `data`, which follow every byte fed before.
  // The bytes are not kept. `data` may be null when `length` is 0.
  void Update(const uint8_t* data, size_t length);

  // Feeds `count` copies of `byte`, as Update() over a buffer of them would,
  // without such a buffer: the sums in constant time, a CRC in blocks on
  // the stack.
  void UpdateRepeated(uint8_t byte, uint64_t count);

  // The value over every byte fed since the start, in the low Width() bytes
  // (the rest zero). Feeding may go on after it.
  uint32_t Value() const;

  // Stores Value() at `destination` as Width() bytes in `order`.
  // REQUIRES: `destination` has room for Width() bytes.
  void StoreValue(ChecksumByteOrder order, uint8_t* destination) const;

  ChecksumAlgorithm Algorithm() const { return algorithm; }
  int Width() const { return ChecksumWidth(algorithm); }

 private:
  ChecksumAlgorithm algorithm;
  // For a CRC, its register as the implementation carries it between
  // pieces; for a sum, the total of the bytes modulo 2^64, of which the
  // value keeps the low bits.
  uint64_t state;
};

}  // namespace trellic

#endif  // SRECORD_CHECKSUM_H_
