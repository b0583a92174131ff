#pragma once
// A shared library loaded at run time (dlopen), with its symbols resolved now and kept to
// itself (RTLD_NOW | RTLD_LOCAL): a missing symbol fails the load, not a later call.
//
// Ownership: the object is the one holder of its handle (move-only), but dropping it does
// not unload the library: it stays loaded until the process ends. Code taken from a library
// (function pointers, callbacks handed to it) may still run anywhere after its holder is
// gone, and unloading would turn every such use into a jump into freed memory.
//
// Threads: any thread may open a library or look symbols up; an object is not to be used by
// two threads at once while one of them moves it.
#include <expected>
#include <string>

namespace quelvo::platform {

class SharedLibrary {
 public:
  // Loads `name` (a soname such as "libz.so.1", searched the usual way, or a path). The error
  // is the loader's own text (dlerror).
  static std::expected<SharedLibrary, std::string> open(const std::string& name);

  SharedLibrary(SharedLibrary&& o) noexcept : handle_(o.handle_) { o.handle_ = nullptr; }
  SharedLibrary& operator=(SharedLibrary&& o) noexcept {
    if (this != &o) {
      handle_ = o.handle_;
      o.handle_ = nullptr;
    }
    return *this;
  }
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;
  ~SharedLibrary() = default;  // the library stays loaded (see above)

  // The address of `name` in this library or the ones it depends on. The error is the
  // loader's text, which names the symbol.
  std::expected<void*, std::string> symbol(const char* name) const;

 private:
  explicit SharedLibrary(void* handle) : handle_(handle) {}
  void* handle_ = nullptr;
};

}  // namespace quelvo::platform
