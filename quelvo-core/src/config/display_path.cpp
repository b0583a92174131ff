#include "config/display_path.hpp"

#include <vector>

#include "text/unicode.hpp"

namespace quelvo::config {

std::string short_display_path(const std::filesystem::path& path) {
  // Components as a reader of the path sees them: repeated and trailing separators and inner
  // "." elements add nothing; a leading "." is kept.
  std::vector<std::string> parts;
  bool first = true;
  for (const auto& element : path) {
    std::string s = element.string();
    bool skip = s.empty() || (s == "." && !first);
    first = false;
    if (!skip) parts.push_back(text::to_valid_utf8(s));
  }
  std::string out = ".../";
  std::size_t from = parts.size() > 2 ? parts.size() - 2 : 0;
  for (std::size_t i = from; i < parts.size(); ++i) {
    if (i > from) out += '/';
    out += parts[i];
  }
  return out;
}

}  // namespace quelvo::config
