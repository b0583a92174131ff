/*
 * Parses a comma-separated directive string into a default threshold plus per-target thresholds,
 * then answers for each event whether its level passes for its target. `parse` trims each piece
 * and reads it as a bare level, a bare target or "target=level", and fails as a whole on any bad
 * piece. It then orders the directives so that `enabled` can take the first one whose target
 * covers the event's. `from_value` and `from_env` fall back to the default filter whenever parsing
 * cannot succeed.
 */
#include "log/filter.hpp"

#include <algorithm>
#include <cstdlib>

#include "text/unicode.hpp"

namespace quelvo::log {
namespace {

struct ParsedLevel {
  bool off = false;
  Level min = Level::Info;
};

// Only `a` is lowered to ASCII lower case, so `b` must already be lower case, as every literal
// passed here is.
bool iequals(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The numbers run against the levels: "1" is error and "5" is trace. "0" is off, whose `min` is
// never read because `enabled` tests `off` first.
std::optional<ParsedLevel> parse_level(std::string_view s) noexcept {
  if (iequals(s, "off") || s == "0") return ParsedLevel{true, Level::Error};
  if (iequals(s, "error") || s == "1") return ParsedLevel{false, Level::Error};
  if (iequals(s, "warn") || s == "2") return ParsedLevel{false, Level::Warn};
  if (iequals(s, "info") || s == "3") return ParsedLevel{false, Level::Info};
  if (iequals(s, "debug") || s == "4") return ParsedLevel{false, Level::Debug};
  if (iequals(s, "trace") || s == "5") return ParsedLevel{false, Level::Trace};
  return std::nullopt;
}

std::string_view trim(std::string_view s) noexcept {
  const auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!s.empty() && ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && ws(s.back())) s.remove_suffix(1);
  return s;
}

// A target is a non-empty run of characters other than white space, "=", ",", and the
// brackets and braces that span filters would use (not supported here, so refused).
bool valid_target(std::string_view s) noexcept {
  if (s.empty()) return false;
  for (char c : s)
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '=' || c == ',' || c == '[' || c == ']' ||
        c == '{' || c == '}')
      return false;
  return true;
}

// The target of a directive, a trailing "::" dropped; nothing when it is not one.
std::optional<std::string_view> bare_target(std::string_view s) noexcept {
  if (!valid_target(s)) return std::nullopt;
  while (s.ends_with("::")) s.remove_suffix(2);
  // A piece made only of colons, such as "::", strips to nothing and is refused.
  if (s.empty()) return std::nullopt;
  return s;
}

// Whether `target` is `dir` or one of its "::" children.
bool covers(std::string_view dir, std::string_view target) noexcept {
  // A plain prefix is not enough: "quelvo" starts "quelvo_core", but the rest, "_core", does not
  // begin with "::", so it is not covered.
  if (!target.starts_with(dir)) return false;
  if (target.size() == dir.size()) return true;
  return target.substr(dir.size()).starts_with("::");
}

}  // namespace

Filter::Filter() = default;

std::optional<Filter> Filter::parse(std::string_view directives) {
  Filter f;
  bool any = false;
  std::vector<Directive> dirs;
  while (true) {
    const auto comma = directives.find(',');
    const auto piece = trim(directives.substr(0, comma));
    if (!piece.empty()) {
      any = true;
      const auto eq = piece.find('=');
      if (eq == std::string_view::npos) {
        // A bare piece is tried as a level first, so a target literally named "info" or "3" can
        // only be given as "target=level". A repeated bare level overwrites the default.
        if (auto level = parse_level(piece)) {
          f.default_ = {level->off, level->min};
        } else if (auto target = bare_target(piece)) {
          dirs.push_back({std::string(*target), {false, Level::Trace}});
        } else {
          return std::nullopt;
        }
      } else {
        const auto target = bare_target(trim(piece.substr(0, eq)));
        const auto level = parse_level(trim(piece.substr(eq + 1)));
        if (!level || !target) return std::nullopt;
        dirs.push_back({std::string(*target), {level->off, level->min}});
      }
    }
    if (comma == std::string_view::npos) break;
    directives.remove_prefix(comma + 1);
  }
  // A blank or comma-only string sets nothing and counts as a failure.
  if (!any) return std::nullopt;
  // Later directives first among equal targets, then longest target first: the first match wins.
  std::reverse(dirs.begin(), dirs.end());
  // For "a=warn,a::b=off,a=debug" the reversal gives a=debug, a::b=off, a=warn, and the stable
  // sort by length gives a::b=off, a=debug, a=warn.
  std::stable_sort(dirs.begin(), dirs.end(),
                   [](const Directive& a, const Directive& b) { return a.target.size() > b.target.size(); });
  f.directives_ = std::move(dirs);
  return f;
}

Filter Filter::from_value(const char* value) {
  if (value == nullptr) return Filter();
  const std::string_view s(value);
  if (!text::is_valid_utf8(s)) return Filter();
  return parse(s).value_or(Filter());
}

Filter Filter::from_env() { return from_value(std::getenv(LOG_FILTER_VAR)); }

bool Filter::enabled(Level level, std::string_view target) const noexcept {
  const Threshold* t = &default_;
  for (const auto& d : directives_)
    if (covers(d.target, target)) {
      t = &d.threshold;
      break;
    }
  return !t->off && level >= t->min;
}

}  // namespace quelvo::log
