// An ELF file's loadable bytes into a memory image, through libelf.

#include "srecord/elf_reader.h"

#include <gelf.h>
#include <libelf.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "src/io/loaded_library.h"

namespace trellic {

namespace {

// The functions of libelf this reader calls, found when the first ELF file
// is read: a job without an ELF input does not load libelf at all.
struct LibelfFunctions {
  decltype(&::elf_version) elf_version = nullptr;
  decltype(&::elf_begin) elf_begin = nullptr;
  decltype(&::elf_memory) elf_memory = nullptr;
  decltype(&::elf_end) elf_end = nullptr;
  decltype(&::elf_errmsg) elf_errmsg = nullptr;
  decltype(&::elf_kind) elf_kind = nullptr;
  decltype(&::gelf_getehdr) gelf_getehdr = nullptr;
  decltype(&::gelf_getclass) gelf_getclass = nullptr;
  decltype(&::elf_getphdrnum) elf_getphdrnum = nullptr;
  decltype(&::elf_getshdrnum) elf_getshdrnum = nullptr;
  decltype(&::gelf_getphdr) gelf_getphdr = nullptr;
  decltype(&::elf_getshdrstrndx) elf_getshdrstrndx = nullptr;
  decltype(&::elf_nextscn) elf_nextscn = nullptr;
  decltype(&::gelf_getshdr) gelf_getshdr = nullptr;
  decltype(&::elf_strptr) elf_strptr = nullptr;
  decltype(&::elf_ndxscn) elf_ndxscn = nullptr;
  bool loaded = false;
  std::string error;
};

const LibelfFunctions& Libelf() {
  static const LibelfFunctions functions = [] {
    static internal::LoadedLibrary library("libelf.so.1");
    LibelfFunctions found;
    library.Find("elf_version", &found.elf_version);
    library.Find("elf_begin", &found.elf_begin);
    library.Find("elf_memory", &found.elf_memory);
    library.Find("elf_end", &found.elf_end);
    library.Find("elf_errmsg", &found.elf_errmsg);
    library.Find("elf_kind", &found.elf_kind);
    library.Find("gelf_getehdr", &found.gelf_getehdr);
    library.Find("gelf_getclass", &found.gelf_getclass);
    library.Find("elf_getphdrnum", &found.elf_getphdrnum);
    library.Find("elf_getshdrnum", &found.elf_getshdrnum);
    library.Find("gelf_getphdr", &found.gelf_getphdr);
    library.Find("elf_getshdrstrndx", &found.elf_getshdrstrndx);
    library.Find("elf_nextscn", &found.elf_nextscn);
    library.Find("gelf_getshdr", &found.gelf_getshdr);
    library.Find("elf_strptr", &found.elf_strptr);
    library.Find("elf_ndxscn", &found.elf_ndxscn);
    found.loaded = library.Loaded();
    found.error = library.Error();
    return found;
  }();
  return functions;
}

constexpr uint64_t LIMIT = 0xFFFFFFFFu;
// Bytes copied from the file at a time.
constexpr size_t CHUNK = 64 * 1024;

struct ElfCloser {
  void operator()(Elf* elf) const { Libelf().elf_end(elf); }
};

const char* LibelfError() {
  const char* text = Libelf().elf_errmsg(-1);
  return text != nullptr ? text : "unknown error";
}

// Where the file's bytes come from: a descriptor, or memory.
struct FileBytes {
  int descriptor = -1;
  const uint8_t* bytes = nullptr;
  uint64_t size = 0;

  // The file open on `fd`, read where its bytes lie; false if its size
  // cannot be had.
  bool OfDescriptor(int fd) {
    descriptor = fd;
    const off_t end = lseek(fd, 0, SEEK_END);
    size = end < 0 ? 0 : static_cast<uint64_t>(end);
    return end >= 0;
  }

  // Copies `n` bytes at `offset` to `out`; false on a read error.
  bool Get(uint64_t offset, uint8_t* out, size_t n) const {
    if (bytes != nullptr) {
      std::memcpy(out, bytes + offset, n);
      return true;
    }
    while (n > 0) {
      const ssize_t got = pread(descriptor, out, n, static_cast<off_t>(offset));
      if (got < 0 && errno == EINTR) {
        continue;
      }
      if (got <= 0) {
        return false;
      }
      out += got;
      offset += static_cast<uint64_t>(got);
      n -= static_cast<size_t>(got);
    }
    return true;
  }
};

// What the ELF header says.
struct ElfFacts {
  int elfClass = 0;
  bool bigEndian = false;
  bool hasStart = false;
  uint32_t startAddress = 0;
  uint64_t entryPoint = 0;
};

// Checks the ELF file `source` holds and calls
// piece(what, address, offset, size) for each piece of its data (an
// allocated section with file bytes, or a PT_LOAD segment of a file
// without sections), in the order of the file's tables; a piece that would
// run past FFFFFFFF is a problem first. Returns 1 if the file is sound and
// every piece was taken (piece() returning false stops the walk: 0), else
// 0 with the problem in `report`. Sets the facts of the header.
template <typename Piece>
int WalkElf(const FileBytes& source, FindingList& report, ElfFacts* facts,
            Piece&& piece) {
  const auto invalid = [&](const char* why) {
    report.Add(FindingCode::ELF_INVALID, 0, {why});
    return 0;
  };
  const LibelfFunctions& libelf = Libelf();
  if (!libelf.loaded) {
    report.Add(FindingCode::NO_LIBRARY, 0, {"libelf.so.1", libelf.error});
    return 0;
  }
  if (libelf.elf_version(EV_CURRENT) == EV_NONE) {
    return invalid(LibelfError());
  }
  std::unique_ptr<Elf, ElfCloser> elf(
      source.bytes != nullptr
          ? libelf.elf_memory(
                reinterpret_cast<char*>(const_cast<uint8_t*>(source.bytes)),
                source.size)
          : libelf.elf_begin(source.descriptor, ELF_C_READ_MMAP, nullptr));
  if (elf == nullptr) {
    return invalid(LibelfError());
  }
  if (libelf.elf_kind(elf.get()) != ELF_K_ELF) {
    return invalid("no ELF header");
  }
  GElf_Ehdr header;
  if (libelf.gelf_getehdr(elf.get(), &header) == nullptr) {
    return invalid(LibelfError());
  }
  facts->elfClass = libelf.gelf_getclass(elf.get()) == ELFCLASS64 ? 64 : 32;
  facts->bigEndian = header.e_ident[EI_DATA] == ELFDATA2MSB;
  // An object file's sections all begin at 0, their relocations not yet
  // applied: no address in it is where anything is loaded.
  if (header.e_type == ET_REL) {
    report.Add(FindingCode::ELF_NOT_LINKED, 0);
    return 0;
  }

  size_t segments = 0;
  if (libelf.elf_getphdrnum(elf.get(), &segments) != 0) {
    return invalid(LibelfError());
  }
  size_t sectionCount = 0;
  if (libelf.elf_getshdrnum(elf.get(), &sectionCount) != 0) {
    return invalid(LibelfError());
  }
  // libelf leaves out a header table that does not fit the file, which
  // would read as a file without segments or sections: refused instead.
  const auto tableFits = [&](uint64_t offset, uint64_t count, uint64_t entry) {
    return offset <= source.size && entry != 0 &&
           count <= (source.size - offset) / entry;
  };
  const auto tableInvalid = [&](const char* why, uint64_t offset) {
    Finding finding;
    finding.code = FindingCode::ELF_INVALID;
    finding.hasOffset = true;
    finding.offset = offset;
    report.Add(finding, {why});
    return 0;
  };
  // The header's own counts: libelf reports none for a table it cut off
  // (extended numbering, 0 or PN_XNUM, keeps libelf's).
  const uint64_t segmentsClaimed =
      header.e_phnum != PN_XNUM ? header.e_phnum : segments;
  const uint64_t sectionsClaimed = header.e_shnum != 0
                                       ? header.e_shnum
                                       : (sectionCount != 0 ? sectionCount : 1);
  if (segmentsClaimed > 0 &&
      !tableFits(header.e_phoff, segmentsClaimed, header.e_phentsize)) {
    return tableInvalid(
        "the program header table runs past the end of the file",
        header.e_phoff);
  }
  struct Segment {
    size_t index;
    GElf_Phdr header;
  };
  std::vector<Segment> loads;
  bool physicalGiven = false;
  for (size_t i = 0; i < segments; ++i) {
    GElf_Phdr segment;
    if (libelf.gelf_getphdr(elf.get(), static_cast<int>(i), &segment) ==
        nullptr) {
      return invalid(LibelfError());
    }
    physicalGiven = physicalGiven || segment.p_paddr != 0;
    if (segment.p_type != PT_LOAD) {
      continue;
    }
    if (segment.p_filesz > 0 &&
        (segment.p_offset > source.size ||
         segment.p_filesz > source.size - segment.p_offset)) {
      Finding finding;
      finding.code = FindingCode::ELF_SEGMENT_PAST_FILE;
      finding.hasOffset = true;
      finding.offset = segment.p_offset;
      report.Add(finding, {static_cast<uint64_t>(i)});
      return 0;
    }
    loads.push_back({i, segment});
  }
  // Some linkers write no physical addresses: when every program header
  // (of any type) has p_paddr 0 and two or more are PT_LOAD, the segments
  // load at their virtual addresses, as objcopy loads them. One PT_LOAD at
  // physical address 0 is taken as it is.
  if (!physicalGiven && loads.size() >= 2) {
    for (Segment& segment : loads) {
      segment.header.p_paddr = segment.header.p_vaddr;
    }
  }

  if (header.e_shoff != 0 &&
      !tableFits(header.e_shoff, sectionsClaimed, header.e_shentsize)) {
    return tableInvalid("the section table runs past the end of the file",
                        header.e_shoff);
  }

  // Past FFFFFFFF: a problem, before the piece is taken.
  const auto load = [&](const std::string& what, uint64_t address,
                        uint64_t offset, uint64_t size) {
    if (address > LIMIT || size - 1 > LIMIT - address) {
      Finding finding;
      finding.code = FindingCode::ELF_PAST_END;
      finding.hasOffset = true;
      finding.offset = offset;
      report.Add(finding, {what, address, size});
      return false;
    }
    return piece(what, static_cast<uint32_t>(address), offset, size);
  };

  if (sectionCount == 0) {
    for (const Segment& segment : loads) {
      if (segment.header.p_filesz > 0 &&
          !load("segment " + std::to_string(segment.index),
                segment.header.p_paddr, segment.header.p_offset,
                segment.header.p_filesz)) {
        return 0;
      }
    }
  } else {
    size_t names = 0;
    if (libelf.elf_getshdrstrndx(elf.get(), &names) != 0) {
      return invalid(LibelfError());
    }
    for (Elf_Scn* scn = libelf.elf_nextscn(elf.get(), nullptr); scn != nullptr;
         scn = libelf.elf_nextscn(elf.get(), scn)) {
      GElf_Shdr section;
      if (libelf.gelf_getshdr(scn, &section) == nullptr) {
        return invalid(LibelfError());
      }
      if ((section.sh_flags & SHF_ALLOC) == 0 ||
          section.sh_type == SHT_NOBITS || section.sh_size == 0) {
        continue;
      }
      const char* named = libelf.elf_strptr(elf.get(), names, section.sh_name);
      const std::string name =
          named != nullptr && named[0] != '\0'
              ? std::string(named)
              : "#" + std::to_string(libelf.elf_ndxscn(scn));
      if (section.sh_offset > source.size ||
          section.sh_size > source.size - section.sh_offset) {
        Finding finding;
        finding.code = FindingCode::ELF_SECTION_PAST_FILE;
        finding.hasOffset = true;
        finding.offset = section.sh_offset;
        report.Add(finding, {name});
        return 0;
      }
      // The section is in the first PT_LOAD segment (in the table's order)
      // whose file bytes hold all its file bytes and whose memory
      // (p_vaddr, p_memsz bytes) holds all its addresses; it loads at that
      // segment's physical address plus its file offset in the segment.
      // A section that no segment holds so (its bytes inside a segment,
      // its address outside) loads at its own address. objcopy places
      // sections so.
      const GElf_Phdr* holder = nullptr;
      for (const Segment& segment : loads) {
        const GElf_Phdr& s = segment.header;
        if (section.sh_offset < s.p_offset ||
            section.sh_offset - s.p_offset > s.p_filesz ||
            section.sh_size > s.p_filesz - (section.sh_offset - s.p_offset) ||
            section.sh_addr < s.p_vaddr ||
            section.sh_addr - s.p_vaddr > s.p_memsz ||
            section.sh_size > s.p_memsz - (section.sh_addr - s.p_vaddr)) {
          continue;
        }
        holder = &s;
        break;
      }
      const uint64_t address =
          holder != nullptr
              ? holder->p_paddr + (section.sh_offset - holder->p_offset)
              : section.sh_addr;
      if (!load(name, address, section.sh_offset, section.sh_size)) {
        return 0;
      }
    }
  }
  // An entry point past FFFFFFFF (a 64-bit file run from high addresses)
  // is no start address; the data is read all the same.
  facts->entryPoint = header.e_entry;
  if (header.e_entry > LIMIT) {
    report.Add(FindingCode::ELF_ENTRY_PAST_END, 0, {header.e_entry});
  } else {
    facts->hasStart = true;
    facts->startAddress = static_cast<uint32_t>(header.e_entry);
  }
  return report.problems == 0 ? 1 : 0;
}

}  // namespace

struct ElfReader::Source : FileBytes {};

ElfReader::ElfReader() = default;
ElfReader::~ElfReader() = default;

int ElfReader::ReadGuarded(Source& source) {
  // The library throws nothing: a shortage of memory is a finding.
  try {
    return Read(source);
  } catch (const std::bad_alloc&) {
    report.Add(FindingCode::MEMORY, 0);
    return 0;
  }
}

int ElfReader::ReadDescriptor(int descriptor) {
  Source source;
  if (!source.OfDescriptor(descriptor)) {
    image = MemoryImage();
    report.Clear();
    report.Add(FindingCode::READ_ERROR, 0);
    return 0;
  }
  return ReadGuarded(source);
}

int ElfReader::ReadMemory(const uint8_t* bytes, size_t size) {
  Source source;
  source.bytes = bytes;
  source.size = size;
  return ReadGuarded(source);
}

int ElfReader::Read(Source& source) {
  image = MemoryImage();
  report.Clear();
  hasStart = false;
  startAddress = 0;
  entryPoint = 0;
  elfClass = 0;
  bigEndian = false;
  const int32_t input = image.AddInput(inputName.empty() ? "-" : inputName);
  if (input < 0) {
    report.Add(FindingCode::MEMORY, 0);
    return 0;
  }
  std::unique_ptr<uint8_t[]> chunk(new (std::nothrow) uint8_t[CHUNK]);
  if (chunk == nullptr) {
    report.Add(FindingCode::MEMORY, 0);
    return 0;
  }
  // Puts `size` file bytes from `offset` on at `address`; false with the
  // problem reported.
  const auto put = [&](const std::string&, uint32_t address, uint64_t offset,
                       uint64_t size) {
    for (uint64_t done = 0; done < size;) {
      const size_t n =
          size - done < CHUNK ? static_cast<size_t>(size - done) : CHUNK;
      const uint8_t* bytes = nullptr;
      if (source.bytes != nullptr) {
        bytes = source.bytes + offset + done;
      } else {
        if (!source.Get(offset + done, chunk.get(), n)) {
          report.Add(FindingCode::READ_ERROR, 0);
          return false;
        }
        bytes = chunk.get();
      }
      ImageOrigin origin;
      origin.input = input;
      origin.hasOffset = true;
      origin.offset = offset + done;
      const auto at = static_cast<uint32_t>(address + done);
      switch (image.Put(at, bytes, static_cast<uint32_t>(n), origin)) {
        case MemoryImage::PutResult::STORED:
          break;
        case MemoryImage::PutResult::CONFLICT: {
          const MemoryImage::Conflict& conflict = image.LastConflict();
          Finding finding;
          finding.code = FindingCode::ELF_OVERLAP;
          finding.hasOffset = true;
          finding.offset = conflict.offeredOrigin.offset;
          finding.hasAddress = true;
          finding.address = conflict.address;
          report.Add(finding, {conflict.address, conflict.offeredOrigin.offset,
                               conflict.offered, conflict.heldOrigin.offset,
                               conflict.held});
          return false;
        }
        case MemoryImage::PutResult::PAST_END:
        case MemoryImage::PutResult::HELD:  // not in an image that holds bytes
        case MemoryImage::PutResult::NO_MEMORY:
        case MemoryImage::PutResult::NO_BYTES:     // not from Put()
        case MemoryImage::PutResult::HOLDS_BYTES:  // not from Put()
          report.Add(FindingCode::MEMORY, 0);
          return false;
      }
      done += n;
    }
    return true;
  };
  ElfFacts facts;
  const int walked = WalkElf(source, report, &facts, put);
  elfClass = facts.elfClass;
  bigEndian = facts.bigEndian;
  if (!walked) {
    return 0;
  }
  hasStart = facts.hasStart;
  startAddress = facts.startAddress;
  entryPoint = facts.entryPoint;
  if (image.Empty()) {
    report.Add(FindingCode::ELF_NO_DATA, 0);
  }
  return report.problems == 0 ? 1 : 0;
}

ElfFileSource::ElfFileSource() = default;
ElfFileSource::~ElfFileSource() = default;

int ElfFileSource::Open(int descriptor) {
  report.Clear();
  ranges.clear();
  pieces_.clear();
  hasStart = false;
  startAddress = 0;
  entryPoint = 0;
  descriptor_ = descriptor;
  next_ = 0;
  done_ = 0;
  overlapping_ = false;
  failed_ = false;
  try {
    FileBytes source;
    if (!source.OfDescriptor(descriptor)) {
      report.Add(FindingCode::READ_ERROR, 0);
      return 0;
    }
    chunk_.reset(new uint8_t[CHUNK]);
    ElfFacts facts;
    const int walked = WalkElf(source, report, &facts,
                               [&](const std::string&, uint32_t address,
                                   uint64_t offset, uint64_t size) {
                                 pieces_.push_back({address, offset, size});
                                 return true;
                               });
    if (!walked) {
      pieces_.clear();  // a refused file gives no runs
      return 0;
    }
    if (pieces_.empty()) {
      report.Add(FindingCode::ELF_NO_DATA, 0);  // a warning, as ElfReader's
    }
    std::stable_sort(
        pieces_.begin(), pieces_.end(),
        [](const Piece& a, const Piece& b) { return a.address < b.address; });
    for (const Piece& piece : pieces_) {
      const auto last = static_cast<uint32_t>(piece.address + piece.size - 1);
      if (!ranges.empty() && piece.address <= ranges.back().last) {
        overlapping_ = true;
        pieces_.clear();
        ranges.clear();
        return 0;
      }
      if (!ranges.empty() && piece.address == ranges.back().last + 1) {
        ranges.back().last = last;
      } else {
        ranges.push_back({piece.address, last});
      }
    }
    hasStart = facts.hasStart;
    startAddress = facts.startAddress;
    entryPoint = facts.entryPoint;
    return report.problems == 0 ? 1 : 0;
  } catch (const std::bad_alloc&) {
    report.Add(FindingCode::MEMORY, 0);
    pieces_.clear();
    ranges.clear();
    return 0;
  }
}

bool ElfFileSource::NextRun(uint32_t* address, const uint8_t** data,
                            uint32_t* length) {
  while (!failed_ && next_ < pieces_.size()) {
    const Piece& piece = pieces_[next_];
    if (done_ == piece.size) {
      ++next_;
      done_ = 0;
      continue;
    }
    const size_t n = piece.size - done_ < CHUNK
                         ? static_cast<size_t>(piece.size - done_)
                         : CHUNK;
    FileBytes source;
    source.descriptor = descriptor_;
    if (!source.Get(piece.offset + done_, chunk_.get(), n)) {
      failed_ = true;
      return false;
    }
    *address = static_cast<uint32_t>(piece.address + done_);
    *data = chunk_.get();
    *length = static_cast<uint32_t>(n);
    done_ += n;
    return true;
  }
  return false;
}

}  // namespace trellic
