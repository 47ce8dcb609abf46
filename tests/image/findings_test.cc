// Findings: the mini printf of their texts, the one table of texts, and
// the bound on what a list keeps.

#include "srecord/findings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <set>
#include <string>

namespace trellic {

namespace srecord_test {
namespace {

// Checks how a finding gets its text and how a list stores findings. FormatFinding is run over
// rows of a format, its values and the expected text; the table of texts is then walked by row and
// by code. A FindingList is filled through both forms of Add, which take text and severity from
// that table, and through Append, which takes a finding as it is. Its counters are read back
// before and after the list is full, and again after Clear.
TEST(FormatFindingTest, Conversions) {
  // Typed as a const char*, so the row that uses it passes a null text and not a bare nullptr.
  const char* const none = nullptr;
  // A FindingArg points into its std::string: it must outlive the call.
  const std::string name = "b.bin";
  const struct {
    const char* name;
    const char* format;
    // The braces of each row initialize this member directly, so the array behind it lives as long
    // as `cases`. A copy of the list would not keep that array alive.
    std::initializer_list<FindingArg> args;
    std::string text;
  } cases[] = {
      {"a text", "file %s", {"a.hex"}, "file a.hex"},
      {"a std::string", "%s!", {name}, "b.bin!"},
      {"a null text", "[%s]", {none}, "[?]"},
      {"a number for %s", "[%s]", {5u}, "[?]"},
      {"a negative %d", "%d", {int32_t{-5}}, "-5"},
      {"zero", "%d", {int32_t{0}}, "0"},
      {"the lowest 64-bit %d",
       "%d",
       {std::numeric_limits<int64_t>::min()},
       "-9223372036854775808"},
      {"an unsigned %d stays unsigned",
       "%d",
       {uint32_t{0xFFFFFFFF}},
       "4294967295"},
      {"%u", "%u records", {uint32_t{42}}, "42 records"},
      {"the highest %u",
       "%u",
       {std::numeric_limits<uint64_t>::max()},
       "18446744073709551615"},
      {"%X", "%X", {uint32_t{0xABC}}, "ABC"},
      {"%X of 0", "%X", {uint32_t{0}}, "0"},
      {"%08X", "%08X", {uint32_t{0x1234}}, "00001234"},
      {"%08X past 32 bits", "%08X", {uint64_t{1} << 32}, "100000000"},
      {"%02X", "%02X", {uint32_t{5}}, "05"},
      {"%02X wider than 2", "%02X", {uint32_t{0x1AB}}, "1AB"},
      {"a byte", "%02X", {uint8_t{0xA5}}, "A5"},
      {"a text for %d", "%d", {"text"}, "?"},
      {"a text for %X", "%08X", {"text"}, "?"},
      {"no value", "at %08X", {}, "at ?"},
      {"one value for two", "%s and %s", {"one"}, "one and ?"},
      {"%%", "100%% of %u", {uint32_t{7}}, "100% of 7"},
      {"more values than conversions", "none", {uint32_t{1}}, "none"},
      {"a finding's text",
       "data at %08X differs: %s holds %02X, %s holds %02X",
       {uint32_t{0x10}, "a.hex", uint32_t{0xAA}, "b.bin", uint32_t{0xBB}},
       "data at 00000010 differs: a.hex holds AA, b.bin holds BB"},
  };
  for (const auto& c : cases) {
    // A width pads but does not cut: under %08X, 0x1234 gives 00001234 and 1 << 32 gives all nine
    // digits. A missing value or one of the wrong kind gives a single ?, without the width.
    EXPECT_EQ(FormatFinding(c.format, c.args), c.text) << c.name;
  }
}

// One row for every code, each its own.
TEST(FindingTextsTest, OneRowForEveryCode) {
  // Must name the highest code: the checks below take the codes to run from 0 to this one without
  // a gap.
  const auto last = static_cast<int32_t>(FindingCode::SEGMENT_START_TOO_HIGH);
  EXPECT_EQ(FINDING_TEXT_COUNT, last + 1);
  std::set<int32_t> seen;
  for (int i = 0; i < FINDING_TEXT_COUNT; ++i) {
    EXPECT_TRUE(seen.insert(static_cast<int32_t>(FINDING_TEXTS[i].code)).second)
        << "row " << i << " repeats a code";
  }
  // No row repeats a code and there are last + 1 rows, so finding each code here matches rows and
  // codes one to one.
  for (int32_t code = 0; code <= last; ++code) {
    const FindingText& row = FindingTextOf(static_cast<FindingCode>(code));
    EXPECT_EQ(static_cast<int32_t>(row.code), code);
    EXPECT_STRNE(row.text, "unknown finding") << code;
  }
  // Warnings are the findings of a file that still reads.
  EXPECT_FALSE(FindingTextOf(FindingCode::NO_END_RECORD).problem);
  EXPECT_FALSE(FindingTextOf(FindingCode::ELF_NO_DATA).problem);
  EXPECT_FALSE(FindingTextOf(FindingCode::ELF_ENTRY_PAST_END).problem);
  EXPECT_FALSE(FindingTextOf(FindingCode::OTHER_START).problem);
  EXPECT_TRUE(FindingTextOf(FindingCode::ELF_NOT_LINKED).problem);
  EXPECT_TRUE(FindingTextOf(FindingCode::HEX_CHECKSUM).problem);
  // A code without a row still gets one to print, and it counts as a problem, not as a warning.
  const FindingText& unknown = FindingTextOf(static_cast<FindingCode>(999));
  EXPECT_STREQ(unknown.text, "unknown finding");
  EXPECT_TRUE(unknown.problem);
}

TEST(FindingListTest, KeepsWhereAndWhat) {
  FindingList list;
  list.Add(FindingCode::HEX_CHECKSUM, 7, {uint32_t{0xF8}, uint32_t{0xF7}});
  Finding elf;
  elf.code = FindingCode::ELF_OVERLAP;
  elf.problem = false;  // the table says otherwise
  elf.input = "app.elf";
  elf.hasOffset = true;
  elf.offset = 0x1A4;
  elf.hasAddress = true;
  elf.address = 0x08000000;
  // The values follow the order of the text's conversions; 420 is the offset 0x1A4 in decimal.
  list.Add(elf, {uint32_t{0x08000000}, uint64_t{420}, uint32_t{0x43},
                 uint64_t{148}, uint32_t{0}});
  Finding copied;
  copied.code = FindingCode::NO_HEADER;
  copied.problem = false;
  copied.text = "as it was";
  // Nothing is looked up here: the text and the false `problem` stay, so `problems` remains 2.
  list.Append(copied);

  // Stops the test if a finding is missing, since the lines below index the list.
  ASSERT_EQ(list.kept.size(), 3u);
  EXPECT_EQ(list.kept[0].line, 7);
  EXPECT_TRUE(list.kept[0].problem);
  EXPECT_EQ(list.kept[0].text,
            "Check sum error: the record says F8, its bytes give F7");
  EXPECT_TRUE(list.kept[1].problem);
  EXPECT_EQ(list.kept[1].input, "app.elf");
  EXPECT_EQ(list.kept[1].offset, 0x1A4u);
  EXPECT_EQ(list.kept[1].address, 0x08000000u);
  EXPECT_EQ(list.kept[1].text,
            "data at 08000000 from offset 420 is 43, but offset 148 put 00 "
            "there");
  EXPECT_EQ(list.kept[2].text, "as it was");
  EXPECT_EQ(list.problems, 2u);
  EXPECT_EQ(list.omitted, 0u);

  list.Clear();
  EXPECT_TRUE(list.kept.empty());
  EXPECT_EQ(list.problems, 0u);
}

// The first MAX_KEPT findings are kept, the rest counted; every problem is
// counted, kept or not.
TEST(FindingListTest, KeepsTheFirstAndCountsTheRest) {
  FindingList list;
  // Stops one short of the bound, leaving a single free place.
  for (size_t i = 0; i + 1 < FindingList::MAX_KEPT; ++i) {
    list.Add(FindingCode::CHECKSUM, static_cast<int32_t>(i + 1));
  }
  // A warning takes the last place, so the list is full with MAX_KEPT - 1 problems.
  list.Add(FindingCode::NO_HEADER, 0);
  ASSERT_EQ(list.kept.size(), FindingList::MAX_KEPT);
  EXPECT_EQ(list.omitted, 0u);
  for (int i = 0; i < 5; ++i) {
    list.Add(FindingCode::OVERLAP, 2000, {uint32_t{0}});
  }
  list.Add(FindingCode::NO_END_RECORD, 0);
  Finding warning;
  warning.problem = false;
  list.Append(warning);
  Finding problem;
  problem.problem = true;
  list.Append(problem);
  EXPECT_EQ(list.kept.size(), FindingList::MAX_KEPT);
  EXPECT_EQ(list.kept.back().code, FindingCode::NO_HEADER);
  // Five overlaps, the missing end record and the two appended findings: 5 + 1 + 2 = 8.
  EXPECT_EQ(list.omitted, 8u);
  // The five overlaps and the appended problem; the two warnings are left out.
  EXPECT_EQ(list.omittedProblems, 6u);
  EXPECT_EQ(list.problems, FindingList::MAX_KEPT - 1 + 6);
  list.Clear();
  EXPECT_EQ(list.omitted, 0u);
  EXPECT_EQ(list.omittedProblems, 0u);
}

}  // namespace
}  // namespace srecord_test

}  // namespace trellic
