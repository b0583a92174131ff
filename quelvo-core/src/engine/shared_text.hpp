#pragma once
// SharedText: an immutable text shared by reference count, so that copying it (the window's
// per-frame copy of the shared state, queue rows that name the same requester) copies no
// characters. Any thread may read and copy it; nobody can change the characters.
#include <compare>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace quelvo::engine {

class SharedText {
 public:
  // The empty text; allocates nothing.
  SharedText() noexcept = default;
  explicit SharedText(std::string text) : text_(std::make_shared<const std::string>(std::move(text))) {}
  explicit SharedText(std::string_view text) : SharedText(std::string(text)) {}
  explicit SharedText(const char* text) : SharedText(std::string(text)) {}

  std::string_view view() const noexcept { return text_ ? std::string_view(*text_) : std::string_view(); }
  const char* c_str() const noexcept { return text_ ? text_->c_str() : ""; }
  bool empty() const noexcept { return view().empty(); }
  operator std::string_view() const noexcept { return view(); }

  // Whether both hold the very same characters in memory (a copy of each other).
  bool shares_with(const SharedText& other) const noexcept { return text_ && text_ == other.text_; }

  friend bool operator==(const SharedText& a, const SharedText& b) noexcept { return a.view() == b.view(); }
  friend bool operator==(const SharedText& a, std::string_view b) noexcept { return a.view() == b; }

 private:
  std::shared_ptr<const std::string> text_;
};

// Hash and equality that let a map keyed by std::string be searched with a string_view.
struct TextKeyHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};
struct TextKeyEq {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const noexcept { return a == b; }
};

}  // namespace quelvo::engine
