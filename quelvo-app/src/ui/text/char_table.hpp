#pragma once
// A value for every Unicode scalar value, kept in pages of 4,096 characters that are made when
// the first value of a page is set: a mark per character costs room only for the blocks that
// texts bring (the BMP's scripts, emoji, the styled letters of the supplementary planes). A
// value never set reads as T{}. A plain value; one thread at a time.
#include <array>
#include <cstddef>
#include <memory>

namespace quelvo::ui {

template <class T>
class CharTable {
 public:
  T get(char32_t c) const {
    if (c > LAST) return T{};
    const auto& p = pages_[c / PAGE];
    return p ? (*p)[c % PAGE] : T{};
  }
  void set(char32_t c, T value) {
    if (c > LAST) return;
    auto& p = pages_[c / PAGE];
    if (!p) p = std::make_unique<Page>();
    (*p)[c % PAGE] = value;
  }

 private:
  static constexpr char32_t LAST = 0x10FFFF;
  static constexpr std::size_t PAGE = 4096;
  using Page = std::array<T, PAGE>;
  std::array<std::unique_ptr<Page>, (LAST + 1) / PAGE> pages_{};
};

}  // namespace quelvo::ui
