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
  return needs_visual_form(text) ? measure(visual_text(text)) : measure(text);
}

bool is_space(char c) { return c == ' ' || c == '\t'; }

// The longest prefix of `text` (in bytes, at a character boundary) at most `width` wide. The
// width of a prefix grows with its length, so it is found by halving.
std::size_t longest_prefix(std::string_view text, ImFont* font, float width) {
  std::size_t lo = 0, hi = text.size() + 1;  // prefixes of `lo` bytes fit, of `hi` do not
  while (true) {
    std::size_t mid = lo + (hi - lo) / 2;
    while (mid > lo && mid < text.size() && (static_cast<unsigned char>(text[mid]) & 0xC0) == 0x80) --mid;
    if (mid == lo) {
      if (lo >= text.size()) break;
      text::next_scalar(text, mid);
      if (mid >= hi) break;
    }
    if (width_of(text.substr(0, mid), font) <= width) lo = mid;
    else hi = mid;
  }
  return lo;
}

// U+2069 for each isolate (U+2066 to U+2068) that `kept` opens and does not close: the "…"
// after a cut inside an inserted name then stands at the end of the line, not inside the name.
std::string closing_isolates(std::string_view kept) {
  int open = 0;
  for (std::size_t pos = 0; pos < kept.size();) {
    if (static_cast<unsigned char>(kept[pos]) < 0x80) {
      ++pos;
      continue;
    }
    const char32_t c = text::next_scalar(kept, pos);
    if (c >= 0x2066 && c <= 0x2068) ++open;
    else if (c == 0x2069 && open > 0) --open;
  }
  std::string out;
  for (; open > 0; --open) out += "\u2069";
  return out;
}

}  // namespace

FitCut fit_cut(std::string_view text, ImFont* font, float max_width) {
  if (width_of(text, font) <= max_width) return {false, text.size()};
  const float ellipsis = width_of(ELLIPSIS, font);
  if (ellipsis > max_width) return {true, 0};
  std::size_t kept = longest_prefix(text, font, max_width - ellipsis);
  while (kept > 0 && is_space(text[kept - 1])) --kept;
  return {true, kept};
}

std::string fit_text(std::string_view text, ImFont* font, float max_width) {
  const FitCut fit = fit_cut(text, font, max_width);
  if (!fit.cut) return std::string(text);
  if (fit.kept == 0 && width_of(ELLIPSIS, font) > max_width) return {};
  std::string out(text.substr(0, fit.kept));
  out += closing_isolates(out);
  out += ELLIPSIS;
  return out;
}

float fitted_width(std::string_view text, ImFont* font, float max_width) {
  const FitCut fit = fit_cut(text, font, max_width);
  if (!fit.cut) return width_of(text, font);
  if (fit.kept == 0 && width_of(ELLIPSIS, font) > max_width) return 0.0f;
  return width_of(text.substr(0, fit.kept), font) + width_of(ELLIPSIS, font);
}

float caret_x(std::string_view text, std::size_t logical_byte, ImFont* font) {
  const auto measure = [&](std::string_view t) {
    return font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, t.data(), t.data() + t.size()).x;
  };
  if (!needs_visual_form(text)) return measure(text.substr(0, std::min(logical_byte, text.size())));
  const VisualLine line = visual_line(text);
  if (line.glyphs.empty()) return 0.0f;
  // The character the caret stands before, or the last one when it stands at the end.
  const VisualLine::Glyph* at = nullptr;
  const VisualLine::Glyph* last = &line.glyphs.front();
  for (const auto& g : line.glyphs) {
    if (g.logical_byte >= logical_byte && (!at || g.logical_byte < at->logical_byte)) at = &g;
    if (g.logical_byte > last->logical_byte) last = &g;
  }
  const bool before = at != nullptr;
  const VisualLine::Glyph& g = before ? *at : *last;
  const std::string_view visual(line.text);
  const std::size_t end = &g == &line.glyphs.back() ? visual.size() : (&g + 1)->byte;
  const float left = measure(visual.substr(0, g.byte));
  const float right = measure(visual.substr(0, end));
  // Before a character: its reading start; after the last one: its reading end.
  return (g.right_to_left == before) ? right : left;
}

std::vector<std::string_view> wrap_lines(std::string_view text, ImFont* font, float width) {
  std::vector<std::string_view> lines;
  for (;;) {
    const std::size_t nl = text.find('\n');
    std::string_view para = text.substr(0, nl);
    do {
      // The longest run of whole words that fits, else as many characters as fit.
      std::size_t end = para.size();
      if (width_of(para, font) > width) {
        std::size_t best = 0;
        for (std::size_t at = para.find(' '); at != std::string_view::npos; at = para.find(' ', at + 1)) {
          if (at == 0) continue;
          if (width_of(para.substr(0, at), font) > width) break;
          best = at;
        }
        if (best == 0) {
          best = longest_prefix(para, font, width);
          if (best == 0) text::next_scalar(para, best);  // at least one character a line
        }
        end = best;
      }
      lines.push_back(para.substr(0, end));
      para.remove_prefix(end);
      while (!para.empty() && is_space(para.front())) para.remove_prefix(1);
    } while (!para.empty());
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

SharedWidths share_line(float room, float first, float second, float second_share) {
  room = std::max(0.0f, room);
  if (first + second <= room) return {first, second};
  const float s = std::min(second, std::max(room - first, room * second_share));
  return {std::max(0.0f, room - s), s};
}

}  // namespace quelvo::ui
