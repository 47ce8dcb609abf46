// A shared library opened when a job first needs it, not when the program
// starts. libelf, zlib, libacl and libattr each serve only some jobs (an
// ELF input, a CRC-32, an output that replaces a file with an ACL or
// extended attributes); loading and relocating all of them at every start
// costs more than a whole conversion of a few KiB. Not installed.
//
// A library is opened once and stays open for the life of the process; its
// functions are found by name and typed by the declarations in its own
// header (decltype(&function)), so that a call through the pointer is
// checked as a direct call would be.

#ifndef SRC_IO_LOADED_LIBRARY_H_
#define SRC_IO_LOADED_LIBRARY_H_

#include <dlfcn.h>

#include <string>

namespace trellic {

namespace internal {

class LoadedLibrary {
 public:
  // Opens `soname` (for example "libelf.so.1"), as the dynamic linker
  // would have at start.
  explicit LoadedLibrary(const char* soname)
      : handle_(dlopen(soname, RTLD_NOW | RTLD_LOCAL)) {
    if (handle_ == nullptr) {
      const char* why = dlerror();
      error_ = why != nullptr ? why : std::string("cannot open ") + soname;
    }
  }
  // The library stays loaded: the functions found may still be called.
  LoadedLibrary(const LoadedLibrary&) = delete;
  LoadedLibrary& operator=(const LoadedLibrary&) = delete;

  // Sets *function to the library's function `name`; leaves it and sets
  // the error if the library is not open or has no such function.
  template <typename Function>
  void Find(const char* name, Function* function) {
    if (handle_ == nullptr) {
      return;
    }
    void* symbol = dlsym(handle_, name);
    if (symbol == nullptr) {
      if (error_.empty()) {
        error_ = std::string("no function ") + name + " in the library";
      }
      return;
    }
    *function = reinterpret_cast<Function>(symbol);
  }

  // The library's function `name`, or null if the library is not open or
  // has no such function: for a library of which one function is used.
  template <typename Function>
  Function Only(const char* name) {
    Function function = nullptr;
    Find(name, &function);
    return Loaded() ? function : nullptr;
  }

  // True if the library is open and every function asked for was found.
  bool Loaded() const { return handle_ != nullptr && error_.empty(); }
  // Why not, as the dynamic linker says it.
  const std::string& Error() const { return error_; }

 private:
  void* handle_;
  std::string error_;
};

}  // namespace internal

}  // namespace trellic

#endif  // SRC_IO_LOADED_LIBRARY_H_
