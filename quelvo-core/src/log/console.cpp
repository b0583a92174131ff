#include "log/console.hpp"

#include <cerrno>
#include <cstdlib>

#include <unistd.h>

namespace quelvo::log {

bool colours_from_no_color(const char* value) noexcept { return value == nullptr || *value == '\0'; }

bool console_colours_from_env() noexcept { return colours_from_no_color(std::getenv("NO_COLOR")); }

void ConsoleOutput::write_line(std::string_view line) noexcept {
  std::lock_guard lock(mutex_);
  while (!line.empty()) {
    const auto n = ::write(fd_, line.data(), line.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    line.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace quelvo::log
