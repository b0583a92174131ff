/*
 * Gives GUI code its fonts through the current ImGui context. use_fonts stores a Fonts pointer in
 * the context's UserData, and the other functions read it back. They fall back to an empty Fonts
 * when there is no context or no pointer.
 */
#include "ui/text/fonts.hpp"

#include <imgui.h>

#include "ui/text/glyph_atlas.hpp"
#include "ui/text/starting_set.hpp"

namespace quelvo::ui {

bool in_starting_set(char32_t c) {
  for (const CharRange& r : TEXT_RANGES)
    if (c >= r.first && c <= r.last) return true;
  return false;
}

void use_fonts(ImGuiIO& io, const Fonts* f) { io.UserData = const_cast<Fonts*>(f); }

const Fonts& fonts() {
  static const Fonts none;
  if (!ImGui::GetCurrentContext()) return none;
  const auto* f = static_cast<const Fonts*>(ImGui::GetIO().UserData);
  return f ? *f : none;
}

ImFont* font(TextSize size) {
  const Fonts& f = fonts();
  ImFont* out = nullptr;
  switch (size) {
    case TextSize::Small11: out = f.small; break;
    case TextSize::Button13: out = f.button; break;
    case TextSize::Body15: out = f.body; break;
    case TextSize::Title20: out = f.title; break;
    case TextSize::Heading28: out = f.heading; break;
  }
  // An empty slot, as in the empty Fonts, gives ImGui's current font.
  return out ? out : ImGui::GetFont();
}

float scaled(float points) { return points * fonts().scale; }

void note_glyphs(std::string_view text) {
  if (GlyphAtlas* g = fonts().glyphs) g->want(text);
}

}  // namespace quelvo::ui
