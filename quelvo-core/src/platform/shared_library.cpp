#include "platform/shared_library.hpp"

#include <dlfcn.h>

namespace quelvo::platform {

namespace {

// dlerror's text of the last failure on this thread (it is kept per thread).
std::string last_error(const char* fallback) {
  const char* text = ::dlerror();
  return text ? std::string(text) : std::string(fallback);
}

}  // namespace

std::expected<SharedLibrary, std::string> SharedLibrary::open(const std::string& name) {
  ::dlerror();  // drop an older failure, so that the text below is this one's
  void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return std::unexpected(last_error("no se pudo cargar la biblioteca"));
  return SharedLibrary(handle);
}

std::expected<void*, std::string> SharedLibrary::symbol(const char* name) const {
  if (!handle_) return std::unexpected(std::string("biblioteca no cargada"));
  ::dlerror();
  void* address = ::dlsym(handle_, name);
  // A symbol may be null in principle; only dlerror tells a failure apart.
  if (const char* text = ::dlerror()) return std::unexpected(std::string(text));
  if (!address) return std::unexpected(std::string("símbolo nulo: ") + name);
  return address;
}

}  // namespace quelvo::platform
