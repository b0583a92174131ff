#include "ui/text/fit_text.hpp"

#include <algorithm>
#include <cfloat>
#include <vector>

#include <imgui.h>

#include "text/unicode.hpp"
#include "ui/text/visual_text.hpp"

namespace quelvo::ui {

namespace {

// The width of what is drawn for `text`: its visual form (reordered, Arabic joined).
float width_of(std::string_view text, ImFont* font) {
  const auto measure = [&](std::string_view t) {
    return font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, t.data(), t.data() + t.size()).x;
  };
  return has_right_to_left(text) ? measure(visual_text(text)) : measure(text);
}

bool is_space(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::string fit_text(std::string_view text, ImFont* font, float max_width) {
  if (width_of(text, font) <= max_width) return std::string(text);
  const float ellipsis = width_of(ELLIPSIS, font);
  if (ellipsis > max_width) return {};

  // Byte offsets of the character boundaries; the width of a prefix grows with its length,
  // so the longest prefix that fits is found by halving.
  std::vector<std::size_t> ends;
  for (std::size_t pos = 0; pos < text.size();) {
    text::next_scalar(text, pos);
    ends.push_back(pos);
  }
  std::size_t lo = 0, hi = ends.size();  // prefixes of `lo` characters fit, of `hi` do not
  while (hi - lo > 1) {
    const std::size_t mid = (lo + hi) / 2;
    if (width_of(text.substr(0, ends[mid - 1]), font) + ellipsis <= max_width) lo = mid;
    else hi = mid;
  }
  std::string_view kept = text.substr(0, lo == 0 ? 0 : ends[lo - 1]);
  while (!kept.empty() && is_space(kept.back())) kept.remove_suffix(1);
  std::string out(kept);
  out += ELLIPSIS;
  return out;
}

SharedWidths share_line(float room, float first, float second, float second_share) {
  room = std::max(0.0f, room);
  if (first + second <= room) return {first, second};
  const float s = std::min(second, std::max(room - first, room * second_share));
  return {std::max(0.0f, room - s), s};
}

}  // namespace quelvo::ui
