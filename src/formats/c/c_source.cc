// C source: the image's ranges as arrays of bytes, their tables, and the
// header that declares them (srecord/c_source.h).

#include "srecord/c_source.h"

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "src/formats/text/hex_digits.h"
#include "src/io/block_output.h"
#include "src/io/replacing_output.h"

namespace trellic {

namespace {

// Writes the runs of a ByteSource as C text: an array for each range, tables of the arrays, their
// addresses and lengths, and on request a header that declares them. WriteSource makes the .c in
// one pass and records the ranges as it goes; Tables and HeaderText work from that record, so the
// header can only follow the .c. Both public methods check the name first, open the header before
// any text is written, and turn a failed outcome into a finding. WriteSource and WriteHeader catch
// bad_alloc and return NO_MEMORY instead.
bool IsLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// One array of the .c. The length stays within C_SOURCE_RANGE_MAX_BYTES, so a longer stretch of
// addresses becomes several ranges that adjoin.
struct Range {
  uint32_t address;
  uint32_t length;
};

using internal::WriteOutcome;

// Always eight digits, filled in from the right: for 0x45, digit 0 puts '5' at index 9, digit 1
// puts '4' at index 8, and the rest stay '0'.
std::string Hex8(uint32_t value) {
  static const char DIGITS[] = "0123456789ABCDEF";
  std::string text = "0x00000000";
  for (size_t digit = 0; digit < 8; ++digit) {
    text[9 - digit] = DIGITS[(value >> (4 * digit)) & 15];
  }
  return text;
}

std::string FirstLine(const std::string& name) {
  return "/* " + name +
         ": an image's bytes by ranges, written by trellic. */\n";
}

// `k` is the range's index in the vector. The arrays, the data table and the header all take their
// names from here, which keeps them in step.
std::string RangeName(const std::string& name, size_t k) {
  return name + "_range_" + std::to_string(k);
}

void PutText(internal::BlockOutput& out, const std::string& text) {
  out.Put(text.data(), text.size());
}

// The tables after the arrays: the first of each with "0" if there are no
// ranges, as C has no arrays of no elements.
std::string Tables(const std::string& name, const std::vector<Range>& ranges,
                   bool hasStart, uint32_t start) {
  std::string data = "\nconst uint8_t *const " + name + "_data[] = {\n";
  std::string addresses = "\nconst uint32_t " + name + "_addresses[] = {\n";
  std::string lengths = "\nconst uint32_t " + name + "_lengths[] = {\n";
  // Entry k of all three tables describes the same range, so they are filled in one loop.
  for (size_t k = 0; k < ranges.size(); ++k) {
    data += "  " + RangeName(name, k) + ",\n";
    addresses += "  " + Hex8(ranges[k].address) + ",\n";
    lengths += "  " + std::to_string(ranges[k].length) + ",\n";
  }
  if (ranges.empty()) {
    data += "  0,\n";
    addresses += "  0,\n";
    lengths += "  0,\n";
  }
  // The start is written as 0 when there is none; _has_start tells that from a real start at 0.
  return data + "};\n" + addresses + "};\n" + lengths + "};\n\n" +
         "const uint32_t " + name +
         "_ranges = " + std::to_string(ranges.size()) + ";\n" +
         "const uint32_t " + name + "_start = " + Hex8(hasStart ? start : 0) +
         ";\n" + "const int " + name +
         "_has_start = " + (hasStart ? "1" : "0") + ";\n";
}

// Writes the .c to `output`, each range an array as the source's runs
// come, and the ranges into `ranges`. `include`: the header's name, or
// empty.
WriteOutcome WriteSource(ByteSource& source, const CSourceWriter& writer,
                         const std::string& include, FILE* output,
                         std::vector<Range>* ranges) {
  internal::BlockOutput out(output);
  if (!out.HasMemory()) {
    return WriteOutcome::NO_MEMORY;
  }
  const std::string& name = writer.name;
  try {
    PutText(out, FirstLine(name) + "#include <stdint.h>\n");
    if (!include.empty()) {
      PutText(out, "#include \"" + include + "\"\n");
    }
    uint32_t address = 0;
    const uint8_t* data = nullptr;
    uint32_t length = 0;
    uint64_t next = 0;
    int32_t column = 0;
    while (source.NextRun(&address, &data, &length)) {
      while (length > 0) {
        // A new array begins at the first byte, at a gap in the addresses, or when the current one
        // is full. The test for no ranges must come first, as back() needs one.
        if (ranges->empty() || address != next ||
            ranges->back().length == C_SOURCE_RANGE_MAX_BYTES) {
          if (!ranges->empty()) {
            // A line that is not full still lacks its line end; after a full one, column is 0 and
            // the line end is already out.
            PutText(out, column != 0 ? "\n};\n" : "};\n");
          }
          PutText(out, "\nconst uint8_t " + RangeName(name, ranges->size()) +
                           "[] = {\n");
          ranges->push_back({address, 0});
          column = 0;
        }
        // A run may be cut here: with room for 10 bytes and a run of 25, 10 are taken and the loop
        // comes back with 15, which open a new array.
        const uint32_t take =
            std::min(length, C_SOURCE_RANGE_MAX_BYTES - ranges->back().length);
        for (uint32_t i = 0; i < take; ++i) {
          // "  0xHH," or " 0xHH,", and the line end after the last of a
          // line.
          char* at = out.Room(8);
          // The first byte of a line takes 7 characters and the others 6; with a line end that is
          // at most the 8 asked for.
          if (column == 0) {
            *at++ = ' ';
          }
          *at++ = ' ';
          *at++ = '0';
          *at++ = 'x';
          internal::EncodeHexByte(at, data[i]);
          at += 2;
          *at++ = ',';
          if (++column == C_SOURCE_LINE_BYTES) {
            *at++ = '\n';
            column = 0;
          }
          out.Advance(at);
        }
        ranges->back().length += take;
        // Kept in 64 bits: after the byte at 0xFFFFFFFF it is 0x100000000, which equals no 32-bit
        // address, so a run at 0 is not taken as a continuation.
        next = uint64_t{address} + take;
        address = static_cast<uint32_t>(next);
        data += take;
        length -= take;
      }
    }
    // NextRun() returns false both at the end and on a failure. Without this check, data that
    // broke off would be finished off as a complete file.
    if (source.Failed()) {
      return WriteOutcome::REPORTED;
    }
    if (!ranges->empty()) {
      PutText(out, column != 0 ? "\n};\n" : "};\n");
    }
    PutText(out, Tables(name, *ranges, writer.hasStart, writer.start));
  } catch (const std::bad_alloc&) {
    return WriteOutcome::NO_MEMORY;
  }
  return out.Flush() ? WriteOutcome::WRITTEN : WriteOutcome::FAILED;
}

// The arrays are declared with their lengths, so code that includes the header can use sizeof on
// them. A name of "boot" gives the guard BOOT_H_.
std::string HeaderText(const CSourceWriter& writer,
                       const std::vector<Range>& ranges) {
  const std::string& name = writer.name;
  std::string guard = name;
  std::transform(guard.begin(), guard.end(), guard.begin(), [](char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  });
  guard += "_H_";
  std::string text = FirstLine(name) + "#ifndef " + guard + "\n#define " +
                     guard + "\n\n#include <stdint.h>\n\n" +
                     "#ifdef __cplusplus\nextern \"C\" {\n#endif\n\n";
  for (size_t k = 0; k < ranges.size(); ++k) {
    text += "extern const uint8_t " + RangeName(name, k) + "[" +
            std::to_string(ranges[k].length) + "];\n";
  }
  text += "extern const uint8_t *const " + name + "_data[];\n" +
          "extern const uint32_t " + name + "_addresses[];\n" +
          "extern const uint32_t " + name + "_lengths[];\n" +
          "extern const uint32_t " + name + "_ranges;\n" +
          "extern const uint32_t " + name + "_start;\n" + "extern const int " +
          name + "_has_start;\n\n#ifdef __cplusplus\n}\n#endif\n\n#endif  " +
          "/* " + guard + " */\n";
  return text;
}

// The header's file name, as the .c includes it.
std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The whole text is built before the first write, so a shortage of memory leaves `output`
// untouched. The flush brings out write errors that buffering would hide until later.
WriteOutcome WriteHeader(const CSourceWriter& writer,
                         const std::vector<Range>& ranges, FILE* output) {
  try {
    const std::string text = HeaderText(writer, ranges);
    if (std::fwrite(text.data(), 1, text.size(), output) != text.size() ||
        std::fflush(output) != 0 || std::ferror(output)) {
      return WriteOutcome::FAILED;
    }
  } catch (const std::bad_alloc&) {
    return WriteOutcome::NO_MEMORY;
  }
  return WriteOutcome::WRITTEN;
}

}  // namespace

// A keyword such as "int" passes, which does no harm: each name declared in the output has a
// suffix, as in int_data.
bool IsCIdentifier(const std::string& name) {
  if (name.empty() || !IsLetter(name[0])) {
    return false;
  }
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return IsLetter(c) || IsDigit(c); });
}

// Takes the file name without its last extension and makes each character that C does not allow an
// underscore: "out/my-app.v2.bin" gives "my_app_v2". A leading dot does not begin an extension, so
// ".hex" gives "_hex".
std::string CIdentifierOf(const std::string& path) {
  std::string base = BaseName(path);
  const size_t dot = base.rfind('.');
  if (dot != std::string::npos && dot > 0) {
    base.erase(dot);
  }
  bool named = false;
  for (char& c : base) {
    // Looked at before the character is replaced. Underscores do not count, so a name such as "-"
    // ends up as "image" and not as "_".
    named = named || (IsLetter(c) && c != '_') || IsDigit(c);
    if (!IsLetter(c) && !IsDigit(c)) {
      c = '_';
    }
  }
  if (!named) {
    return "image";
  }
  // `named` means there is at least one character, so base[0] exists. "7seg" becomes "_7seg", as
  // an identifier can not begin with a digit.
  return IsDigit(base[0]) ? "_" + base : base;
}

CSourceWriter::CSourceWriter(ByteSource& source) : source_(source) {}

// Both files are opened before the source is read, so a path that can not be opened fails early.
// The .c is committed last, after the header, so a header that fails returns before the .c is
// committed.
int CSourceWriter::WriteFile(const char* path) {
  if (!IsCIdentifier(name)) {
    findings.Add(FindingCode::C_NAME, 0, {name});
    return 0;
  }
  std::vector<Range> ranges;
  internal::ReplacingOutput source;
  internal::ReplacingOutput header;
  FILE* sourceFile = source.Open(path);
  if (sourceFile == nullptr) {
    findings.Add(FindingCode::CAN_NOT_OPEN, 0, {path});
    return 0;
  }
  FILE* headerFile = nullptr;
  if (!headerPath.empty()) {
    headerFile = header.Open(headerPath.c_str());
    if (headerFile == nullptr) {
      findings.Add(FindingCode::CAN_NOT_OPEN, 0, {headerPath});
      return 0;
    }
  }
  WriteOutcome outcome =
      WriteSource(source_, *this,
                  headerFile != nullptr ? BaseName(headerPath) : std::string(),
                  sourceFile, &ranges);
  if (outcome != WriteOutcome::WRITTEN) {
    internal::NoteOutcome(outcome, path, findings);
    return 0;
  }
  if (headerFile != nullptr) {
    outcome = WriteHeader(*this, ranges, headerFile);
    if (outcome == WriteOutcome::WRITTEN && !header.Commit()) {
      outcome = WriteOutcome::FAILED;
    }
    if (outcome != WriteOutcome::WRITTEN) {
      internal::NoteOutcome(outcome, headerPath.c_str(), findings);
      return 0;
    }
  }
  if (!source.Commit()) {
    internal::NoteOutcome(WriteOutcome::FAILED, path, findings);
    return 0;
  }
  return 1;
}

// The .c goes straight to the caller's stream, so part of it may be out when a later step fails.
int CSourceWriter::WriteTo(FILE* output, const char* outputName) {
  if (!IsCIdentifier(name)) {
    findings.Add(FindingCode::C_NAME, 0, {name});
    return 0;
  }
  // The header is opened first: one that cannot be had fails the writing
  // before anything is written.
  internal::ReplacingOutput header;
  FILE* headerFile = nullptr;
  if (!headerPath.empty()) {
    headerFile = header.Open(headerPath.c_str());
    if (headerFile == nullptr) {
      findings.Add(FindingCode::CAN_NOT_OPEN, 0, {headerPath});
      return 0;
    }
  }
  std::vector<Range> ranges;
  WriteOutcome outcome =
      WriteSource(source_, *this,
                  headerFile != nullptr ? BaseName(headerPath) : std::string(),
                  output, &ranges);
  // Flushed here so that a write error still held in the stream's buffer is found before the
  // header is written and committed.
  if (outcome == WriteOutcome::WRITTEN &&
      (std::fflush(output) != 0 || std::ferror(output))) {
    outcome = WriteOutcome::FAILED;
  }
  if (outcome != WriteOutcome::WRITTEN) {
    internal::NoteOutcome(outcome, outputName, findings);
    return 0;
  }
  if (headerFile != nullptr) {
    outcome = WriteHeader(*this, ranges, headerFile);
    if (outcome == WriteOutcome::WRITTEN && !header.Commit()) {
      outcome = WriteOutcome::FAILED;
    }
    if (outcome != WriteOutcome::WRITTEN) {
      internal::NoteOutcome(outcome, headerPath.c_str(), findings);
      return 0;
    }
  }
  return 1;
}

}  // namespace trellic
