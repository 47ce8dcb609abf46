// Replacing a file only once its successor is complete.

#include "src/io/replacing_output.h"

#include <acl/libacl.h>
#include <attr/libattr.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <pthread.h>
#include <sched.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "src/io/loaded_library.h"
#include "srecord/srecord_file.h"

namespace trellic {

namespace internal {
namespace {

// What a new file's name adds to the name it replaces: the leading dot,
// then PARTIAL_MARK and SUFFIX_LETTERS random letters.
constexpr char PARTIAL_MARK[] = ".partial-";
constexpr size_t SUFFIX_LETTERS = 6;
constexpr size_t PARTIAL_EXTRA = 1 + (sizeof PARTIAL_MARK - 1) + SUFFIX_LETTERS;
// Links followed before giving up, as the kernel does (MAXSYMLINKS).
constexpr int MAX_LINK_HOPS = 40;

struct FreeDeleter {
  void operator()(char* p) const { std::free(p); }
};

// The folder part of `path` ("." if it has none) and the name in it.
void SplitPath(const std::string& path, std::string* folder,
               std::string* name) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    *folder = ".";
    *name = path;
  } else {
    *folder = slash == 0 ? "/" : path.substr(0, slash);
    *name = path.substr(slash + 1);
  }
}

// The new files being written, for a signal handler to remove
// (RemovePartialOutputOnSignals()). A slot is claimed (FREE to FILLING),
// filled and published (READY); the handler takes a READY one (REMOVING),
// removes its file and leaves it REMOVED; its owner frees it again, waiting
// while a handler on another thread is at it. Everything a handler touches
// is a lock-free atomic or a buffer no one writes while it is READY.
enum SlotState : int {
  SLOT_FREE,
  SLOT_FILLING,
  SLOT_READY,
  SLOT_REMOVING,
  SLOT_REMOVED
};
static_assert(std::atomic<int>::is_always_lock_free,
              "a signal handler may only touch lock-free atomics");
// New files open at once that a signal can remove; more are written as
// well, but a signal leaves them.
constexpr int PARTIAL_SLOTS = 8;
struct PartialSlot {
  std::atomic<int> state{SLOT_FREE};
  char path[PATH_MAX];
};
PartialSlot partialSlots[PARTIAL_SLOTS];

// The signals that remove the new files, and what each did before.
struct CaughtSignal {
  int number;
  struct sigaction previous;
};
CaughtSignal caughtSignals[] = {{SIGHUP, {}}, {SIGINT, {}}, {SIGTERM, {}}};

// Holds the caught signals back on this thread while it lives, so that a
// new file is never both there and unknown to the handler.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (const CaughtSignal& caught : caughtSignals) {
      sigaddset(&held, caught.number);
    }
    pthread_sigmask(SIG_BLOCK, &held, &saved_);
  }
  ~SignalsHeld() {
    if (!kept_) {
      pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
    }
  }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

  // The signals stay held on this thread after this one is gone.
  void Keep() { kept_ = true; }

 private:
  sigset_t saved_;
  bool kept_ = false;
};

// HoldSignalsOnceOutputIsInPlace() was called.
std::atomic<bool> holdOnceInPlace{false};

// Makes `path` known to the handler: its slot, or -1 if none is free (or
// the path does not fit one).
int PublishPartial(const std::string& path) {
  if (path.size() >= PATH_MAX) {
    return -1;
  }
  for (int i = 0; i < PARTIAL_SLOTS; ++i) {
    int state = SLOT_FREE;
    if (partialSlots[i].state.compare_exchange_strong(state, SLOT_FILLING)) {
      std::memcpy(partialSlots[i].path, path.c_str(), path.size() + 1);
      partialSlots[i].state.store(SLOT_READY);
      return i;
    }
  }
  return -1;
}

void ReleasePartial(int slot) {
  if (slot < 0) {
    return;
  }
  std::atomic<int>& state = partialSlots[slot].state;
  for (;;) {
    int seen = SLOT_READY;
    if (state.compare_exchange_strong(seen, SLOT_FREE)) {
      return;
    }
    if (seen == SLOT_REMOVED) {
      state.store(SLOT_FREE);
      return;
    }
    sched_yield();  // SLOT_REMOVING: a handler on another thread
  }
}

// Async-signal-safe: atomics, unlink(2), sigaction(2), raise(3).
void RemovePartialFiles(int number, siginfo_t* info, void* context) {
  const int savedErrno = errno;
  for (PartialSlot& slot : partialSlots) {
    int state = SLOT_READY;
    if (slot.state.compare_exchange_strong(state, SLOT_REMOVING)) {
      unlink(slot.path);
      slot.state.store(SLOT_REMOVED);
    }
  }
  errno = savedErrno;
  for (const CaughtSignal& caught : caughtSignals) {
    if (caught.number != number) {
      continue;
    }
    const struct sigaction& previous = caught.previous;
    if ((previous.sa_flags & SA_SIGINFO) != 0) {
      previous.sa_sigaction(number, info, context);
      return;
    }
    if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
      previous.sa_handler(number);
      return;
    }
  }
  // The default action: the signal, held while this runs, is taken as this
  // returns.
  struct sigaction fallback = {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(number, &fallback, nullptr);
  raise(number);
  errno = savedErrno;
}

// The leading part of `name` that its new file's name keeps: all of it if
// the whole fits in `nameMax` bytes, else as many bytes as do, back to the
// start of a UTF-8 character.
std::string KeptName(const std::string& name, size_t nameMax) {
  const size_t room = nameMax > PARTIAL_EXTRA ? nameMax - PARTIAL_EXTRA : 1;
  if (name.size() <= room) {
    return name;
  }
  size_t cut = room;
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) {
    --cut;
  }
  return name.substr(0, cut > 0 ? cut : room);
}

// Creates a file that did not exist, ".<name>.partial-XXXXXX" in `folder`
// (with <name> cut short if the whole would be too long), with `mode`
// (less the umask). Returns its descriptor, or -1.
int CreateBeside(const std::string& folder, const std::string& name,
                 mode_t mode, std::string* created) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  const long nameMax = pathconf(folder.c_str(), _PC_NAME_MAX);
  const std::string prefix =
      folder + "/." +
      KeptName(name, nameMax > 0 ? static_cast<size_t>(nameMax) : NAME_MAX) +
      PARTIAL_MARK;
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  uint64_t state = static_cast<uint64_t>(now.tv_nsec) ^
                   (static_cast<uint64_t>(getpid()) << 32) ^
                   reinterpret_cast<uintptr_t>(created);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string suffix;
    for (size_t i = 0; i < SUFFIX_LETTERS; ++i) {
      state = state * 6364136223846793005u + 1442695040888963407u;
      suffix += kLetters[(state >> 33) % (sizeof kLetters - 1)];
    }
    *created = prefix + suffix;
    const int fd =
        open(created->c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) {
      return fd;
    }
  }
  return -1;
}

// The descriptor that `path` names as spelled (/dev/stdout, /dev/stderr,
// /dev/fd/N, /proc/self/fd/N), or -1. Such a name stands for a file already
// open, with its offset and flags as its opener set them: it is written
// through the descriptor, never reopened nor renamed over.
int NamedDescriptor(const char* path) {
  if (std::strcmp(path, "/dev/stdout") == 0) {
    return 1;
  }
  if (std::strcmp(path, "/dev/stderr") == 0) {
    return 2;
  }
  for (const char* prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    const size_t length = std::strlen(prefix);
    if (std::strncmp(path, prefix, length) != 0 ||
        !std::isdigit(static_cast<unsigned char>(path[length]))) {
      continue;
    }
    char* end = nullptr;
    errno = 0;
    const long fd = std::strtol(path + length, &end, 10);
    if (*end == '\0' && errno == 0 && fd <= INT_MAX) {
      return static_cast<int>(fd);
    }
  }
  return -1;
}

// Where the links from `path`, which stat(2) found to lead nowhere, end:
// the name where nothing is yet, into `*end`. Each link's text is taken
// from its own folder. False if something is there after all (it came
// since, or cannot be seen), a link cannot be read, or the chain does not
// end.
bool DanglingEnd(const char* path, const PathProbes& probes, std::string* end) {
  std::string name = path;
  for (int hop = 0; hop <= MAX_LINK_HOPS; ++hop) {
    struct stat info;
    if (probes.lstatPath(name.c_str(), &info) != 0) {
      if (errno != ENOENT || name.back() == '/') {
        return false;
      }
      *end = name;
      return true;
    }
    if (!S_ISLNK(info.st_mode)) {
      return false;
    }
    char text[PATH_MAX];
    const ssize_t length = readlink(name.c_str(), text, sizeof text);
    if (length <= 0 || static_cast<size_t>(length) == sizeof text) {
      return false;
    }
    std::string next(text, static_cast<size_t>(length));
    if (next[0] != '/') {
      std::string folder;
      std::string base;
      SplitPath(name, &folder, &base);
      next = (folder == "/" ? "/" : folder + "/") + next;
    }
    name = next;
  }
  return false;
}

// Whether this process may act on files it does not own where the owner
// alone may (CAP_FOWNER): remove one from a sticky folder, for instance.
bool MayActAsOwner() {
  __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (syscall(SYS_capget, &header, data) != 0) {
    return geteuid() == 0;
  }
  return (data[CAP_FOWNER / 32].effective & (1u << (CAP_FOWNER % 32))) != 0;
}

// Whether renaming over `target`, a regular file (`info`), is known to be
// refused, so that nothing is written in vain: a file of another user in a
// sticky folder not ours either, a mount point (a file bound over another, as
// containers do), an append-only or immutable file, an append-only folder.
// What cannot be known here shows at the rename.
bool RenameIsRefused(const std::string& target, const struct stat& info) {
  std::string folder;
  std::string name;
  SplitPath(target, &folder, &name);
  struct stat folderInfo;
  if (stat(folder.c_str(), &folderInfo) != 0) {
    return false;  // making the new file there will tell
  }
  const uid_t self = geteuid();
  if ((folderInfo.st_mode & S_ISVTX) != 0 && info.st_uid != self &&
      folderInfo.st_uid != self && !MayActAsOwner()) {
    return true;
  }
  struct statx file;
  if (statx(AT_FDCWD, target.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE, &file) !=
      0) {
    return info.st_dev != folderInfo.st_dev;
  }
  const uint64_t known = file.stx_attributes_mask;
  if ((known & STATX_ATTR_MOUNT_ROOT) != 0
          ? (file.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0
          : info.st_dev != folderInfo.st_dev) {
    return true;
  }
  if ((file.stx_attributes & known &
       (STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE)) != 0) {
    return true;
  }
  struct statx folderAttributes;
  return statx(AT_FDCWD, folder.c_str(), 0, STATX_TYPE, &folderAttributes) ==
             0 &&
         (folderAttributes.stx_attributes &
          folderAttributes.stx_attributes_mask & STATX_ATTR_APPEND) != 0;
}

// The filesystem keeps no ACLs.
bool NoAcls(int error) { return error == ENOTSUP || error == ENOSYS; }

// The extended attribute that holds a file's access ACL, where it has one
// beyond its mode.
constexpr char ACCESS_ACL[] = "system.posix_acl_access";

// The functions of libacl and libattr that keep a replaced file's ACL and
// extended attributes, loaded only for a file that has either: most
// outputs have neither, and need neither library.
struct AclFunctions {
  decltype(&::acl_get_file) acl_get_file = nullptr;
  decltype(&::acl_set_fd) acl_set_fd = nullptr;
  decltype(&::acl_equiv_mode) acl_equiv_mode = nullptr;
  decltype(&::acl_free) acl_free = nullptr;
  bool loaded = false;
};

const AclFunctions& Libacl() {
  static const AclFunctions functions = [] {
    static internal::LoadedLibrary library("libacl.so.1");
    AclFunctions found;
    library.Find("acl_get_file", &found.acl_get_file);
    library.Find("acl_set_fd", &found.acl_set_fd);
    library.Find("acl_equiv_mode", &found.acl_equiv_mode);
    library.Find("acl_free", &found.acl_free);
    found.loaded = library.Loaded();
    return found;
  }();
  return functions;
}

using AttrCopyFd = decltype(&::attr_copy_fd);

AttrCopyFd Libattr() {
  static internal::LoadedLibrary library("libattr.so.1");
  static const AttrCopyFd function = library.Only<AttrCopyFd>("attr_copy_fd");
  return function;
}

// True if the file at `old`, or the new file `fd` (from its folder's
// default ACL), has an access ACL beyond its mode, or if that cannot be
// learned.
bool AnAclToKeep(const char* old, int fd) {
  const auto has = [](ssize_t size) {
    return size >= 0 || (errno != ENODATA && !NoAcls(errno));
  };
  return has(getxattr(old, ACCESS_ACL, nullptr, 0)) ||
         has(fgetxattr(fd, ACCESS_ACL, nullptr, 0));
}

// Gives the new file `fd` (at `created`) what the file at `old` (`info`)
// had, as cp -p does. Its mode and access ACL are kept, or false: a file
// open to a few must not become open to more. Its owner and group are kept
// where allowed, else its group alone (the writer owns the file, the group
// keeps its rights); its extended attributes where they can be read and
// written.
bool TakeAttributes(const char* old, const struct stat& info, int fd,
                    const char* created) {
  if ((info.st_uid != geteuid() || info.st_gid != getegid()) &&
      fchown(fd, info.st_uid, info.st_gid) != 0) {
    (void)!fchown(fd, static_cast<uid_t>(-1), info.st_gid);
  }
  // After the owner, as changing it may clear the set-id bits. Where there
  // is an ACL, the mode's group bits are its mask, not the group's rights:
  // the ACL, set next, puts both right. Where neither file has one, the
  // mode is all there is.
  if (fchmod(fd, info.st_mode & 07777) != 0) {
    return false;
  }
  if (AnAclToKeep(old, fd)) {
    const AclFunctions& libacl = Libacl();
    if (!libacl.loaded) {
      return false;
    }
    const acl_t acl = libacl.acl_get_file(old, ACL_TYPE_ACCESS);
    if (acl == nullptr) {
      if (!NoAcls(errno)) {
        return false;
      }
    } else {
      // A file without an ACL gets one as its mode says, which undoes what
      // the new file took from its folder's default ACL.
      const bool set =
          libacl.acl_set_fd(fd, acl) == 0 ||
          (NoAcls(errno) && libacl.acl_equiv_mode(acl, nullptr) == 0);
      libacl.acl_free(acl);
      if (!set) {
        return false;
      }
    }
  }
  // All but the ACL (see /etc/xattr.conf); without the right to read the
  // old file, its user attributes cannot be read either.
  const int source = open(old, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (source >= 0) {
    const AttrCopyFd copy =
        flistxattr(source, nullptr, 0) != 0 ? Libattr() : nullptr;
    if (copy != nullptr) {
      (void)copy(old, source, created, fd, nullptr, nullptr);
    }
    close(source);
  }
  return true;
}

}  // namespace

ReplacingOutput::~ReplacingOutput() {
  if (stream_ != nullptr) {
    Abandon();
  }
}

FILE* ReplacingOutput::Open(const char* path) {
  const int named = NamedDescriptor(path);
  if (named >= 0) {
    const int fd = fcntl(named, F_DUPFD_CLOEXEC, 0);
    stream_ = fd < 0 ? nullptr : fdopen(fd, "w");
    if (stream_ == nullptr && fd >= 0) {
      close(fd);
    }
    return stream_;
  }
  if (path[0] == '\0') {
    return nullptr;
  }
  struct stat info;
  const bool exists = probes_.statPath(path, &info) == 0;
  if (exists && !S_ISREG(info.st_mode)) {
    // A FIFO, a terminal, a device: nothing to rename over, nothing to
    // lose by writing in place.
    stream_ = std::fopen(path, "w");
    return stream_;
  }
  if (!exists && (errno != ENOENT || !DanglingEnd(path, probes_, &target_))) {
    // What is there cannot be learned: writing in place could cut a file
    // short, and replacing it could replace what is not a file.
    target_.clear();
    return nullptr;
  }
  if (exists) {
    // Renaming would replace a file that opening it could not.
    if (faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) != 0) {
      return nullptr;
    }
    target_ = path;
    struct stat link;
    if (probes_.lstatPath(path, &link) == 0 && S_ISLNK(link.st_mode)) {
      const std::unique_ptr<char, FreeDeleter> real(realpath(path, nullptr));
      if (real == nullptr) {
        return nullptr;
      }
      target_ = real.get();
    }
    if (RenameIsRefused(target_, info)) {
      return nullptr;
    }
  }
  std::string folder;
  std::string name;
  SplitPath(target_, &folder, &name);
  // A new file gets the usual mode under the umask; a replacement starts
  // private and takes the old file's bits before it gets any content.
  int fd;
  {
    const SignalsHeld held;
    fd = CreateBeside(folder, name, exists ? 0600 : 0666, &temporary_);
    if (fd >= 0) {
      signalSlot_ = PublishPartial(temporary_);
    }
  }
  if (fd < 0) {
    temporary_.clear();
    return nullptr;
  }
  if (exists &&
      !TakeAttributes(target_.c_str(), info, fd, temporary_.c_str())) {
    close(fd);
    RemoveTemporary();
    return nullptr;
  }
  stream_ = fdopen(fd, "w");
  if (stream_ == nullptr) {
    close(fd);
    RemoveTemporary();
  }
  return stream_;
}

bool ReplacingOutput::Commit() {
  const bool closed = std::fclose(stream_) == 0;
  stream_ = nullptr;
  if (temporary_.empty()) {
    return closed;
  }
  SignalsHeld held;
  if (closed && std::rename(temporary_.c_str(), target_.c_str()) == 0) {
    ReleasePartial(signalSlot_);
    signalSlot_ = -1;
    temporary_.clear();
    if (holdOnceInPlace.load()) {
      held.Keep();
    }
    return true;
  }
  RemoveTemporary();
  return false;
}

void ReplacingOutput::Abandon() {
  if (stream_ != nullptr) {
    std::fclose(stream_);
    stream_ = nullptr;
  }
  if (!temporary_.empty()) {
    RemoveTemporary();
  }
}

void ReplacingOutput::RemoveTemporary() {
  const SignalsHeld held;
  unlink(temporary_.c_str());
  ReleasePartial(signalSlot_);
  signalSlot_ = -1;
  temporary_.clear();
}

}  // namespace internal
}  // namespace trellic

// Of the record object's face (srecord/srecord_object.h), outside the
// namespace.
void HoldSignalsOnceOutputIsInPlace() {
  trellic::internal::holdOnceInPlace.store(true);
}

void RemovePartialOutputOnSignals() {
  using trellic::internal::CaughtSignal;
  using trellic::internal::caughtSignals;
  static std::atomic<bool> installed{false};
  if (installed.exchange(true)) {
    return;
  }
  struct sigaction action = {};
  action.sa_sigaction = trellic::internal::RemovePartialFiles;
  // An interrupted write goes on if a handler of the program's returns.
  action.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (const CaughtSignal& caught : caughtSignals) {
    sigaddset(&action.sa_mask, caught.number);
  }
  for (CaughtSignal& caught : caughtSignals) {
    // What it did before is kept first: the handler calls it. An ignored
    // signal (nohup) stays ignored.
    if (sigaction(caught.number, nullptr, &caught.previous) != 0 ||
        ((caught.previous.sa_flags & SA_SIGINFO) == 0 &&
         caught.previous.sa_handler == SIG_IGN)) {
      continue;
    }
    sigaction(caught.number, &action, nullptr);
  }
}
