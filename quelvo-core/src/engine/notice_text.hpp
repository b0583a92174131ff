#pragma once
// A notice's text built from the program's pattern and the values put into it, with where
// each value lies (Notice::inserted). Pure; any thread.
#include <initializer_list>
#include <string>
#include <string_view>

#include "engine/shared_state.hpp"

namespace quelvo::engine {

// One value for a pattern's "{}": inserted from outside (a name, title, search, a library's
// text) unless it is marked as the program's own (`own`).
struct NoticeArg {
  NoticeArg(std::string_view t) noexcept : text(t) {}  // NOLINT: a value reads as its text
  NoticeArg(const std::string& t) noexcept : text(t) {}  // NOLINT
  NoticeArg(const char* t) noexcept : text(t) {}  // NOLINT
  std::string_view text;
  bool inserted = true;
};
inline NoticeArg own(std::string_view text) noexcept {
  NoticeArg a(text);
  a.inserted = false;
  return a;
}

struct NoticeText {
  std::string text;
  InsertedRanges inserted;
};

// `pattern` with each "{}" replaced by the next argument in order, as fmt::format would with
// plain "{}" fields (the texts come out byte for byte the same); a "{}" without an argument
// stays as it is.
NoticeText compose_notice(std::string_view pattern, std::initializer_list<NoticeArg> args);

}  // namespace quelvo::engine
