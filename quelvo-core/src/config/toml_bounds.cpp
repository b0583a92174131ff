#include "config/toml_bounds.hpp"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

namespace quelvo::config {
namespace {

constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";

// A pass over the document that follows only what decides nesting: strings and comments
// (skipped whole, so that the dots and brackets inside them do not count), where a name is
// being read (a table header; a key, up to its "="), and the open arrays and inline tables.
// It agrees with TOML's grammar on every valid document; on an invalid one it may lose its
// way, which does no harm: the reader refuses that document at the fault, before it builds
// anything from what follows.
class NestingScan {
 public:
  explicit NestingScan(std::string_view text) : s_(text) {}

  enum class Broken { None, Nesting, Dots };
  struct Found {
    Broken bound = Broken::None;
    std::size_t at = 0;  // the offset of the first byte past the bound
  };

  // The first byte that goes deeper than MAX_NESTING or past MAX_NAME_DOTS, if any.
  Found first_past_a_bound() {
    start_line();
    while (i_ < s_.size()) {
      const char c = s_[i_];
      if (c == '\n') {
        ++i_;
        if (open_.empty()) start_line();
      } else if (mode_ == Mode::RestOfLine) {
        ++i_;
      } else if (c == '#') {
        skip_comment();
      } else if (c == '"' || c == '\'') {
        skip_string();
        name_started_ = true;
      } else if (mode_ == Mode::Value) {
        if (!value_byte(c)) return {Broken::Nesting, i_};
        ++i_;
      } else {
        if (!name_byte(c)) return {dots_ > MAX_NAME_DOTS ? Broken::Dots : Broken::Nesting, i_};
        ++i_;
      }
    }
    return {};
  }

  enum class Mode { Key, Header, RestOfLine, Value };
  struct Open {
    char kind;          // '{' an inline table, '[' an array
    std::size_t level;  // the level of the table or array itself
  };

  void start_line() {
    start_key(header_level_);
    name_started_ = false;
  }
  void start_key(std::size_t base) {
    mode_ = Mode::Key;
    base_ = base;
    parts_ = 1;
    name_started_ = true;  // only a line's first name may be a header
  }

  bool name_byte(char c) {
    if (c == ' ' || c == '\t' || c == '\r') return true;
    if (mode_ == Mode::Key && open_.empty() && !name_started_ && c == '[') {
      mode_ = Mode::Header;
      base_ = 0;
      parts_ = 1;
      array_of_tables_ = i_ + 1 < s_.size() && s_[i_ + 1] == '[';
      if (array_of_tables_) ++i_;
      return true;
    }
    name_started_ = true;
    if (c == '.') return ++dots_ <= MAX_NAME_DOTS && ++parts_ + base_ <= MAX_NESTING;
    if (mode_ == Mode::Header && c == ']') {
      header_level_ = parts_ + (array_of_tables_ ? 1 : 0);
      mode_ = Mode::RestOfLine;
      return header_level_ <= MAX_NESTING;
    }
    if (mode_ == Mode::Key && c == '=') {
      mode_ = Mode::Value;
      value_level_ = base_ + parts_;
      return value_level_ <= MAX_NESTING;
    }
    if (mode_ == Mode::Key && c == '}') close_one();  // an empty inline table
    return true;
  }

  bool value_byte(char c) {
    switch (c) {
      case '{':
        open_.push_back({'{', value_level_});
        start_key(value_level_);
        return true;
      case '[':
        open_.push_back({'[', value_level_});
        value_level_ += 1;
        return value_level_ <= MAX_NESTING;
      case ']':
      case '}':
        close_one();
        return true;
      case ',':
        if (!open_.empty()) {
          if (open_.back().kind == '{') start_key(open_.back().level);
          else value_level_ = open_.back().level + 1;
        }
        return true;
      default:
        return true;
    }
  }

  // The innermost array or inline table ends; what follows is the rest of the value that held it.
  void close_one() {
    if (!open_.empty()) open_.pop_back();
    mode_ = Mode::Value;
    if (!open_.empty() && open_.back().kind == '[') value_level_ = open_.back().level + 1;
  }

  void skip_comment() {
    const auto end = s_.find('\n', i_);
    i_ = end == std::string_view::npos ? s_.size() : end;
  }

  // From an opening quote to just past the closing one (a line feed ends a one-line string
  // that lacks it, and is left to be read).
  void skip_string() {
    const char q = s_[i_];
    const bool escapes = q == '"';
    const std::string_view triple = escapes ? std::string_view("\"\"\"") : std::string_view("'''");
    if (s_.substr(i_, 3) == triple) {
      std::size_t j = i_ + 3;
      while (j < s_.size()) {
        if (escapes && s_[j] == '\\') {
          j += 2;
        } else if (s_.substr(j, 3) == triple) {
          j += 3;
          // Up to two more quotes right before the end belong to the text.
          for (int extra = 0; extra < 2 && j < s_.size() && s_[j] == q; ++extra) ++j;
          break;
        } else {
          ++j;
        }
      }
      i_ = std::min(j, s_.size());
      return;
    }
    std::size_t j = i_ + 1;
    while (j < s_.size() && s_[j] != '\n') {
      if (escapes && s_[j] == '\\') {
        j += 2;
        continue;
      }
      if (s_[j++] == q) break;
    }
    i_ = std::min(j, s_.size());
  }

  std::string_view s_;
  std::size_t i_ = 0;
  Mode mode_ = Mode::Key;
  std::size_t header_level_ = 0;  // the level of the table that the last header opened
  std::size_t base_ = 0;          // the level of the table that holds the name being read
  std::size_t parts_ = 1;         // parts of that name so far
  bool name_started_ = false;
  bool array_of_tables_ = false;
  std::size_t dots_ = 0;  // in names, so far
  std::size_t value_level_ = 0;  // the level of the next value
  std::vector<Open> open_;
};

}  // namespace

std::expected<void, std::string> check_toml_bounds(std::string_view document) {
  if (document.size() > MAX_DOCUMENT_BYTES)
    return std::unexpected(fmt::format("el documento pasa de {} bytes", MAX_DOCUMENT_BYTES));
  // The TOML library skips a byte-order mark at the start; the lines and columns below count
  // from after it, as the library's do.
  if (document.starts_with(BYTE_ORDER_MARK)) document.remove_prefix(BYTE_ORDER_MARK.size());
  const auto [bound, at] = NestingScan(document).first_past_a_bound();
  if (bound == NestingScan::Broken::None) return {};
  const std::string_view before = document.substr(0, at);
  const auto line = 1 + std::count(before.begin(), before.end(), '\n');
  const auto line_start = before.rfind('\n');
  const auto column = at - (line_start == std::string_view::npos ? 0 : line_start + 1) + 1;
  if (bound == NestingScan::Broken::Dots)
    return std::unexpected(
        fmt::format("los nombres tienen más de {} puntos en total (línea {}, columna {})", MAX_NAME_DOTS, line, column));
  return std::unexpected(
      fmt::format("los nombres y valores anidan más de {} niveles (línea {}, columna {})", MAX_NESTING, line, column));
}

}  // namespace quelvo::config
