#include "ui/text/visual_text.hpp"

#include <fribidi.h>

#include <vector>

#include "text/unicode.hpp"

namespace quelvo::ui {

namespace {

// Letters written right to left (Hebrew, Arabic, Syriac, Thaana, N'Ko, Samaritan, Mandaic and
// the Arabic extensions and presentation forms), and the marks and controls that open a
// right-to-left run.
bool opens_right_to_left(char32_t c) {
  return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFE) ||
         (c >= 0x10800 && c <= 0x10FFF) || (c >= 0x1E800 && c <= 0x1EFFF) || c == 0x200F || c == 0x202B ||
         c == 0x202E || c == 0x2067;
}

// Characters that only steer direction or joining and have no glyph of their own; shaping
// also leaves U+FEFF where two letters became one ligature.
bool invisible_control(char32_t c) {
  return c == 0x061C || (c >= 0x200C && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

void append_visual_line(std::string& out, std::string_view line) {
  std::vector<FriBidiChar> str;
  str.reserve(line.size());
  for (std::size_t pos = 0; pos < line.size();) str.push_back(text::next_scalar(line, pos));
  const auto len = static_cast<FriBidiStrIndex>(str.size());
  if (len == 0) return;

  std::vector<FriBidiCharType> types(str.size());
  std::vector<FriBidiBracketType> brackets(str.size());
  std::vector<FriBidiLevel> levels(str.size());
  std::vector<FriBidiArabicProp> joining(str.size());
  fribidi_get_bidi_types(str.data(), len, types.data());
  fribidi_get_bracket_types(str.data(), len, types.data(), brackets.data());
  FriBidiParType base = FRIBIDI_PAR_ON;  // the first strong letter decides
  const FriBidiFlags flags = FRIBIDI_FLAGS_DEFAULT | FRIBIDI_FLAGS_ARABIC;
  // Both steps fail only without memory; the line is then shown as it was written.
  if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), len, &base, levels.data()) != 0) {
    fribidi_get_joining_types(str.data(), len, joining.data());
    fribidi_join_arabic(types.data(), len, levels.data(), joining.data());
    std::vector<FriBidiChar> shaped = str;
    fribidi_shape(flags, levels.data(), len, joining.data(), shaped.data());
    if (fribidi_reorder_line(flags, types.data(), len, 0, base, levels.data(), shaped.data(), nullptr) != 0)
      str = std::move(shaped);
  }
  for (const char32_t c : str)
    if (!invisible_control(c)) text::append_utf8(out, c);
}

}  // namespace

bool has_right_to_left(std::string_view s) {
  for (std::size_t pos = 0; pos < s.size();) {
    if (static_cast<unsigned char>(s[pos]) < 0x80) {
      ++pos;
      continue;
    }
    if (opens_right_to_left(text::next_scalar(s, pos))) return true;
  }
  return false;
}

std::string visual_text(std::string_view s) {
  if (!has_right_to_left(s)) return std::string(s);
  std::string out;
  out.reserve(s.size() + 8);
  for (;;) {
    const auto nl = s.find('\n');
    append_visual_line(out, s.substr(0, nl));
    if (nl == std::string_view::npos) break;
    out += '\n';
    s.remove_prefix(nl + 1);
  }
  return out;
}

}  // namespace quelvo::ui
