#pragma once
// Which events pass: per-target levels in the usual directive form, e.g.
//   "info,quelvo_core::engine=debug,quelvo_core::chat=off"
// A bare level sets the default; a bare target means that target at every level. A directive
// for a target also covers its "::" children ("quelvo_core" covers "quelvo_core::engine"); the
// longest matching target wins; for the same target the later directive wins. Levels are
// trace, debug, info, warn, error and off, in any letter case (or 0-5, 0 being off).
//
// An immutable value once built: any thread may call `enabled` at the same time.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "log/event.hpp"

namespace quelvo::log {

// The variable the filter is read from.
inline constexpr const char* LOG_FILTER_VAR = "QUELVO_LOG";

class Filter {
 public:
  // The single directive "info".
  Filter();

  // Every directive of `directives`, or nothing when any of them fails to parse. Empty
  // pieces between commas are skipped.
  static std::optional<Filter> parse(std::string_view directives);
  // The filter from a variable's value: "info" when it is absent (nullptr), not valid UTF-8,
  // blank, or does not parse.
  static Filter from_value(const char* value);
  // The filter from QUELVO_LOG.
  static Filter from_env();

  bool enabled(Level level, std::string_view target) const noexcept;

 private:
  // Minimum level that passes; `off` passes nothing.
  struct Threshold {
    bool off = false;
    Level min = Level::Info;
  };
  struct Directive {
    std::string target;  // without trailing "::"
    Threshold threshold;
  };
  Threshold default_;
  std::vector<Directive> directives_;  // longest target first, later directive first among equals
};

}  // namespace quelvo::log
