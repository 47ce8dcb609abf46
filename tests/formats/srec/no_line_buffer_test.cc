// An object whose line buffer could not be had fails every operation
// through Error(), and never touches a file.

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "srecord/srecord_file.h"
#include "tests/test_support.h"

namespace {
// Both replaced allocation forms below consult this one flag, so the outcome does not depend on
// which form a constructor uses. It affects the whole program, so it has to be true only around
// the single construction under test.
bool refuseArrays = false;
}  // namespace

// Array allocation that a test can make fail; the rest stays as it is.
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  // A request for zero bytes becomes one byte, because malloc(0) may return null and that would
  // look like a refused allocation.
  return refuseArrays ? nullptr : std::malloc(size > 0 ? size : 1);
}
void* operator new[](std::size_t size) {
  void* memory = refuseArrays ? nullptr : std::malloc(size > 0 ? size : 1);
  // This form may not return null, so a refusal has to become an exception here.
  if (memory == nullptr) {
    throw std::bad_alloc();
  }
  return memory;
}
// The memory above comes from malloc, so array delete must hand it to free; the sized form does
// the same.
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept {
  std::free(memory);
}

namespace trellic {
namespace srecord_test {
namespace {

TEST(NoLineBufferTest, EveryOperationFailsThroughError) {
  TempDir dir;
  const std::string path = dir.Path("file.srec");
  // The record is well formed, with a matching checksum, so a failing read cannot be blamed on its
  // input.
  ASSERT_TRUE(WriteText(path, "S1060000616263D3\n"));
  const std::string fresh = dir.Path("fresh.srec");
  const std::vector<uint8_t> image(40, 1);

  refuseArrays = true;
  // The path strings and the image are allocated before the flag goes up, so the refusal falls on
  // the construction alone.
  Reporting<SRecordImageFile> file(0, image.data(), 40);
  refuseArrays = false;
  ASSERT_EQ(file.lineBuffer, nullptr);
  file.dataType = 1;
  file.trailerType = 9;
  // A non-null stream gives the last check something to compare: an operation that closed its
  // stream and cleared it, or opened another, would show there.
  file.stream = stdin;

  struct Case {
    const char* name;
    int (*operation)(SRecordFile&, const char* path);
  } cases[] = {
      {"WriteRecord",
       [](SRecordFile& f, const char*) { return f.WriteRecord(); }},
      {"WriteRecords",
       [](SRecordFile& f, const char*) { return f.WriteRecords(); }},
      {"WriteFile",
       [](SRecordFile& f, const char* p) { return f.WriteFile(p); }},
      {"ReadRecord",
       [](SRecordFile& f, const char*) { return f.ReadRecord(); }},
      {"ReadRecords",
       [](SRecordFile& f, const char*) { return f.ReadRecords(); }},
      {"ReadFile", [](SRecordFile& f, const char* p) { return f.ReadFile(p); }},
      {"ReadHeaderFile",
       [](SRecordFile& f, const char* p) { return f.ReadHeaderFile(p); }},
  };
  for (const auto& c : cases) {
    // Cleared for each case, so the comparison below demands exactly one message per operation.
    file.errors.clear();
    // rfind with position 0 is a prefix test. Names starting with "Write" get the path that does
    // not exist yet, so a file they created would be seen after the loop; the others get the
    // existing file.
    const bool writes = std::string(c.name).rfind("Write", 0) == 0;
    EXPECT_EQ(c.operation(file, writes ? fresh.c_str() : path.c_str()), 0)
        << c.name;
    EXPECT_EQ(file.errors,
              std::vector<std::string>{"Can not allocate line buffer"})
        << c.name;
  }
  EXPECT_FALSE(Exists(fresh));
  EXPECT_EQ(file.stream, stdin);
}

}  // namespace
}  // namespace srecord_test
}  // namespace trellic
