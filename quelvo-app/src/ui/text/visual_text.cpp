#include "ui/text/visual_text.hpp"

#include <fribidi.h>

#include <algorithm>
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

// Pre-base vowel signs of Devanagari, Bengali, Gurmukhi and Gujarati, which are written after
// their consonant cluster but drawn before it; without a shaping engine the atlas draws them
// where they stand, so they are moved in front of the cluster here.
bool pre_base_vowel(char32_t c) {
  return c == 0x093F || c == 0x09BF || c == 0x09C7 || c == 0x09C8 || c == 0x0A3F || c == 0x0ABF;
}
bool indic_consonant(char32_t c) {
  return (c >= 0x0915 && c <= 0x0939) || (c >= 0x0958 && c <= 0x095F) || (c >= 0x0978 && c <= 0x097F) ||
         (c >= 0x0995 && c <= 0x09B9) || (c >= 0x09DC && c <= 0x09DF) || (c >= 0x0A15 && c <= 0x0A39) ||
         (c >= 0x0A59 && c <= 0x0A5E) || (c >= 0x0A95 && c <= 0x0AB9);
}
bool nukta(char32_t c) { return c == 0x093C || c == 0x09BC || c == 0x0A3C || c == 0x0ABC; }
bool virama(char32_t c) { return c == 0x094D || c == 0x09CD || c == 0x0A4D || c == 0x0ACD; }

void move_pre_base_vowels(std::vector<FriBidiChar>& s, std::vector<int>& origin) {
  for (std::size_t i = 1; i < s.size(); ++i) {
    if (!pre_base_vowel(s[i])) continue;
    // Back over the cluster: consonant (nukta) (virama consonant (nukta))*.
    std::size_t start = i;
    while (start > 0) {
      std::size_t j = start - 1;
      if (nukta(s[j]) && j > 0) --j;
      if (!indic_consonant(s[j])) break;
      start = j;
      if (start >= 2 && virama(s[start - 1]) && (indic_consonant(s[start - 2]) || nukta(s[start - 2]))) {
        --start;  // the virama joins the previous consonant to this one
        continue;
      }
      break;
    }
    if (start == i) continue;
    std::rotate(s.begin() + static_cast<std::ptrdiff_t>(start), s.begin() + static_cast<std::ptrdiff_t>(i),
                s.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    std::rotate(origin.begin() + static_cast<std::ptrdiff_t>(start), origin.begin() + static_cast<std::ptrdiff_t>(i),
                origin.begin() + static_cast<std::ptrdiff_t>(i) + 1);
  }
}

// One line laid out: its characters in visual order, each with the logical index it came
// from and whether it was written right to left.
struct Laid {
  std::vector<FriBidiChar> chars;
  std::vector<int> logical;
  std::vector<bool> rtl;
};

Laid lay_out(std::string_view line) {
  Laid laid;
  std::vector<FriBidiChar>& str = laid.chars;
  str.reserve(line.size());
  for (std::size_t pos = 0; pos < line.size();) str.push_back(text::next_scalar(line, pos));
  std::vector<int> origin(str.size());
  for (std::size_t i = 0; i < origin.size(); ++i) origin[i] = static_cast<int>(i);
  move_pre_base_vowels(str, origin);
  laid.rtl.assign(str.size(), false);
  const auto len = static_cast<FriBidiStrIndex>(str.size());
  laid.logical = origin;
  if (len == 0) return laid;

  std::vector<FriBidiCharType> types(str.size());
  std::vector<FriBidiBracketType> brackets(str.size());
  std::vector<FriBidiLevel> levels(str.size());
  std::vector<FriBidiArabicProp> joining(str.size());
  fribidi_get_bidi_types(str.data(), len, types.data());
  fribidi_get_bracket_types(str.data(), len, types.data(), brackets.data());
  // The window's lines are Spanish with inserted names and titles: left to right, whatever
  // letter comes first; an inserted text isolated (`isolate`) takes its own direction.
  FriBidiParType base = FRIBIDI_PAR_LTR;
  const FriBidiFlags flags = FRIBIDI_FLAGS_DEFAULT | FRIBIDI_FLAGS_ARABIC;
  // Both steps fail only without memory; the line is then shown as it was written.
  if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), len, &base, levels.data()) == 0) return laid;
  std::vector<bool> rtl_of(str.size());
  for (std::size_t i = 0; i < str.size(); ++i) rtl_of[static_cast<std::size_t>(origin[i])] = (levels[i] & 1) != 0;
  fribidi_get_joining_types(str.data(), len, joining.data());
  fribidi_join_arabic(types.data(), len, levels.data(), joining.data());
  std::vector<FriBidiChar> shaped = str;
  fribidi_shape(flags, levels.data(), len, joining.data(), shaped.data());
  std::vector<FriBidiStrIndex> map(origin.begin(), origin.end());
  if (fribidi_reorder_line(flags, types.data(), len, 0, base, levels.data(), shaped.data(), map.data()) == 0)
    return laid;
  str = std::move(shaped);
  for (std::size_t v = 0; v < str.size(); ++v) {
    laid.logical[v] = map[v];
    laid.rtl[v] = rtl_of[static_cast<std::size_t>(map[v])];
  }
  return laid;
}

void append_visual_line(std::string& out, std::string_view line) {
  for (const char32_t c : lay_out(line).chars)
    if (!invisible_control(c)) text::append_utf8(out, c);
}

bool has_pre_base_vowel(std::string_view s) {
  // U+093F and its neighbours are E0 A4 BF, E0 A7 87/88 and so on: a cheap byte test first.
  if (s.find("\xE0") == std::string_view::npos) return false;
  for (std::size_t pos = 0; pos < s.size();) {
    if (static_cast<unsigned char>(s[pos]) < 0x80) {
      ++pos;
      continue;
    }
    if (pre_base_vowel(text::next_scalar(s, pos))) return true;
  }
  return false;
}

}  // namespace

bool invisible_control(char32_t c) {
  return c == 0x061C || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2060 && c <= 0x2069) || c == 0xFEFF;
}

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

bool needs_visual_form(std::string_view s) { return has_right_to_left(s) || has_pre_base_vowel(s); }

std::string isolate(std::string_view inserted) {
  std::string out = "\u2068";
  out.reserve(inserted.size() + 6);
  for (std::size_t pos = 0; pos < inserted.size();) {
    const std::size_t at = pos;
    const char32_t c = text::next_scalar(inserted, pos);
    // Its own embeddings and isolates could close ours early.
    if ((c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069)) continue;
    out.append(inserted.substr(at, pos - at));
  }
  out += "\u2069";
  return out;
}

VisualLine visual_line(std::string_view logical) {
  VisualLine out;
  std::vector<std::size_t> starts;  // byte offset of each logical character
  for (std::size_t pos = 0; pos < logical.size();) {
    starts.push_back(pos);
    text::next_scalar(logical, pos);
  }
  const Laid laid = lay_out(logical);
  for (std::size_t v = 0; v < laid.chars.size(); ++v) {
    if (invisible_control(laid.chars[v])) continue;
    out.glyphs.push_back({out.text.size(), starts[static_cast<std::size_t>(laid.logical[v])], laid.rtl[v]});
    text::append_utf8(out.text, laid.chars[v]);
  }
  return out;
}

std::string visual_text(std::string_view s) {
  if (!needs_visual_form(s)) return std::string(s);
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
