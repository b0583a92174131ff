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
//
// A table of functions taken from libraries names each function once, in an X-macro list of
// `X(library, function)` entries: `QUELVO_FUNCTION_FIELD` makes the table's fields (each typed
// as the function's declaration) and `QUELVO_RESOLVE_FUNCTION` fills them, with `libs` (whose
// members are the SharedLibrary objects the first column names), `table` and a
// FunctionResolver `resolver` in scope.
#include <expected>
#include <string>
#include <utility>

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

// Fills function pointers one by one; the first symbol that cannot be found is the error and
// the rest are skipped.
class FunctionResolver {
 public:
  template <typename F>
  void add(const SharedLibrary& library, const char* name, F& out) {
    if (!error_.empty()) return;
    auto address = library.symbol(name);
    if (!address) {
      error_ = std::move(address.error());
      return;
    }
    out = reinterpret_cast<F>(*address);
  }
  // Whether every function was found, or the loader's text for the first that was not.
  std::expected<void, std::string> result() && {
    if (error_.empty()) return {};
    return std::unexpected(std::move(error_));
  }

 private:
  std::string error_;
};

#define QUELVO_FUNCTION_FIELD(library, function) decltype(&::function) function = nullptr;
#define QUELVO_RESOLVE_FUNCTION(library, function) resolver.add(libs.library, #function, table.function);

}  // namespace quelvo::platform
