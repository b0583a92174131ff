#pragma once
// A structured log event: level, target, Spanish message and named fields.
// Plain values; any thread may build and copy them.
#include <chrono>
#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

namespace quelvo::log {

enum class Level : std::uint8_t { Trace = 0, Debug = 1, Info = 2, Warn = 3, Error = 4 };

// "TRACE", "DEBUG", "INFO", "WARN", "ERROR".
std::string_view level_name(Level level) noexcept;

// A named field. `quoted` fields are plain text (written in double quotes with escapes);
// the others are displayed values, written bare (errors, counts, reasons).
struct Field {
  std::string name;
  std::string value;
  bool quoted = false;
};

// A field recorded as plain text: written "like this".
inline Field text(std::string_view name, std::string_view value) {
  return Field{std::string(name), std::string(value), true};
}
// A field recorded as a displayed value: written bare.
inline Field shown(std::string_view name, std::string_view value) {
  return Field{std::string(name), std::string(value), false};
}
inline Field shown(std::string_view name, const char* value) { return shown(name, std::string_view(value)); }
inline Field shown(std::string_view name, const std::string& value) { return shown(name, std::string_view(value)); }
template <typename T>
  requires(std::integral<T> || std::floating_point<T>)
Field shown(std::string_view name, T value) {
  if constexpr (std::same_as<T, bool>) return shown(name, std::string_view(value ? "true" : "false"));
  else return Field{std::string(name), fmt::to_string(value), false};
}

struct Event {
  std::chrono::system_clock::time_point time;
  Level level = Level::Info;
  std::string target;
  std::string message;
  std::vector<Field> fields;

  // The field of that name, or nullptr.
  const Field* field(std::string_view name) const noexcept;
};

}  // namespace quelvo::log
