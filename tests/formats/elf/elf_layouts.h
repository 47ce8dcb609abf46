// ELF files laid out by hand, each with where its sections load, as
// objcopy -O srec loads them: the library's tests check the reader against
// the addresses written here, and the command's tests run objcopy on the
// same files.

#ifndef TESTS_FORMATS_ELF_ELF_LAYOUTS_H_
#define TESTS_FORMATS_ELF_ELF_LAYOUTS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace trellic {

namespace srecord_test {

struct ElfLayoutCase {
  const char* name;
  ElfLayout layout;
  // Where each section's bytes load, in the order of layout.sections.
  std::vector<uint32_t> loadsAt;
  // What the image holds, as RangesOf() gives it.
  std::string ranges;
  // objcopy refuses a file without a section table.
  bool objcopyReads = true;
};

// Two sections of 8 bytes, "a" (01 to 08) and "b" (11 to 18), at file
// offsets 100 and 108 unless a case says otherwise; the entry point 1000.
inline std::vector<ElfLayoutCase> ElfLayoutCases() {
  const std::vector<uint8_t> a = {1, 2, 3, 4, 5, 6, 7, 8};
  const std::vector<uint8_t> b = {0x11, 0x12, 0x13, 0x14,
                                  0x15, 0x16, 0x17, 0x18};
  const auto make = [](std::vector<ElfSegment> segments,
                       std::vector<ElfSection> sections) {
    ElfLayout layout;
    layout.entry = 0x1000;
    layout.segments = std::move(segments);
    layout.sections = std::move(sections);
    return layout;
  };
  // One segment: file bytes 100 to 10F, run at 1000, loaded at 8000.
  const ElfSegment flash = {0x100, 0x1000, 0x8000, 0x10, 0x10};
  std::vector<ElfLayoutCase> cases = {
      // A section is in the first PT_LOAD segment that holds both its file
      // bytes and its addresses, and loads at the segment's physical
      // address plus its offset in the segment.
      {"both sections inside the segment",
       make({flash}, {{"a", 0x1000, 0x100, a}, {"b", 0x1008, 0x108, b}}),
       {0x8000, 0x8008},
       "8000-800F"},
      // Its bytes inside the segment, its address outside: at its address.
      {"an address past the segment's memory",
       make({flash}, {{"a", 0x1000, 0x100, a}, {"b", 0x3000, 0x108, b}}),
       {0x8000, 0x3000},
       "3000-3007 8000-8007"},
      {"an address below the segment",
       make({flash}, {{"a", 0x1000, 0x100, a}, {"b", 0x100, 0x108, b}}),
       {0x8000, 0x100},
       "100-107 8000-8007"},
      // 100C to 1013 against the memory's 1000 to 100F.
      {"an address that begins inside the memory and ends past it",
       make({flash}, {{"a", 0x1000, 0x100, a}, {"b", 0x100C, 0x108, b}}),
       {0x8000, 0x100C},
       "100C-1013 8000-8007"},
      // 100C to 100F: inside, though not at its file offset's distance
      // (8) from the segment's start; the offset places it.
      {"an address that ends where the memory ends",
       make({flash}, {{"a", 0x1000, 0x100, a},
                      {"b", 0x100C, 0x108, {0x11, 0x12, 0x13, 0x14}}}),
       {0x8000, 0x8008},
       "8000-800B"},
      // Memory 1000 to 101F, file bytes 100 to 10F: b's address 1010 is
      // in the memory past the file bytes, and its bytes are in the file.
      {"an address in the memory past the file bytes",
       make({{0x100, 0x1000, 0x8000, 0x10, 0x20}},
            {{"a", 0x1000, 0x100, a}, {"b", 0x1010, 0x108, b}}),
       {0x8000, 0x8008},
       "8000-800F"},
      // File bytes 100 to 107 only: b's bytes at 180 are outside.
      {"bytes outside the segment, an address inside",
       make({{0x100, 0x1000, 0x8000, 8, 0x10}},
            {{"a", 0x1000, 0x100, a}, {"b", 0x1008, 0x180, b}}),
       {0x8000, 0x1008},
       "1008-100F 8000-8007"},
      // File bytes 100 to 10B: b's 108 to 10F run past them.
      {"bytes that run past the segment's",
       make({{0x100, 0x1000, 0x8000, 0xC, 0x10}},
            {{"a", 0x1000, 0x100, a}, {"b", 0x1008, 0x108, b}}),
       {0x8000, 0x1008},
       "1008-100F 8000-8007"},
      // b's bytes in the first segment, its address in the second's
      // memory (whose file bytes are 140 to 14F): neither holds both.
      {"an address in another segment than the bytes",
       make({flash, {0x140, 0x2000, 0xA000, 0x10, 0x10}},
            {{"a", 0x1000, 0x100, a}, {"b", 0x2000, 0x108, b}}),
       {0x8000, 0x2000},
       "2000-2007 8000-8007"},
      {"two segments that hold it: the first",
       make({flash, {0x100, 0x1000, 0xA000, 0x10, 0x10}},
            {{"a", 0x1000, 0x100, a}}),
       {0x8000},
       "8000-8007"},
      // Only PT_LOAD segments place sections.
      {"a PT_NOTE that holds it before its PT_LOAD",
       make({{0x100, 0x1000, 0xA000, 0x10, 0x10, 4}, flash},
            {{"a", 0x1000, 0x100, a}}),
       {0x8000},
       "8000-8007"},

      // Every program header at physical address 0, with two or more
      // PT_LOAD segments: the virtual addresses.
      {"two segments, every physical address 0",
       make({{0x100, 0x1000, 0, 8, 8}, {0x108, 0x2000, 0, 8, 8}},
            {{"a", 0x1000, 0x100, a}, {"b", 0x2000, 0x108, b}}),
       {0x1000, 0x2000},
       "1000-1007 2000-2007"},
      // A PT_LOAD without file bytes (.bss) counts too.
      {"two segments at physical 0, the second without file bytes",
       make({{0x100, 0x1000, 0, 8, 8}, {0x108, 0x2000, 0, 0, 8}},
            {{"a", 0x1000, 0x100, a}}),
       {0x1000},
       "1000-1007"},
      {"one segment at physical address 0",
       make({{0x100, 0x1000, 0, 8, 8}}, {{"a", 0x1000, 0x100, a}}),
       {0},
       "0-7"},
      {"one PT_LOAD and a PT_NOTE, every physical address 0",
       make({{0x100, 0x1000, 0, 8, 8}, {0x100, 0x1000, 0, 8, 8, 4}},
            {{"a", 0x1000, 0x100, a}}),
       {0},
       "0-7"},
      {"two segments, one with a physical address",
       make({{0x100, 0x1000, 0, 8, 8}, {0x108, 0x2000, 0x3000, 8, 8}},
            {{"a", 0x1000, 0x100, a}, {"b", 0x2000, 0x108, b}}),
       {0, 0x3000},
       "0-7 3000-3007"},
      // A PT_NOTE's physical address is one: both sections load at 0,
      // where they agree (the same bytes twice).
      {"two segments at physical 0 and a PT_NOTE with a physical address",
       make({{0x100, 0x1000, 0, 8, 8},
             {0x108, 0x2000, 0, 8, 8},
             {0x108, 0x2000, 0x5000, 8, 8, 4}},
            {{"a", 0x1000, 0x100, a}, {"b", 0x2000, 0x108, a}}),
       {0, 0},
       "0-7"},
  };
  // The same without a section table: the segments' bytes.
  ElfLayoutCase bare = {
      "two segments, every physical address 0, no section table",
      make({{0x100, 0x1000, 0, 8, 8}, {0x108, 0x2000, 0, 8, 8}},
           {{"a", 0x1000, 0x100, a}, {"b", 0x2000, 0x108, b}}),
      {0x1000, 0x2000},
      "1000-1007 2000-2007",
      false};
  bare.layout.withSectionTable = false;
  cases.push_back(bare);
  return cases;
}

}  // namespace srecord_test

}  // namespace trellic

#endif  // TESTS_FORMATS_ELF_ELF_LAYOUTS_H_
