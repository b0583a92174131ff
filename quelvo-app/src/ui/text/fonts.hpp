#pragma once
// ui/text: fonts and their fallback, the glyph atlas, visual (bidi) text and fitting text to
// a width.
//
// The window's fonts: a proportional and a monospace font found through fontconfig, at the
// sizes the window uses, all in one glyph atlas (glyph_atlas.hpp) that starts with what the
// program's own texts and Latin, Greek and Cyrillic need and gains other scripts' glyphs as
// texts bring them.
//
// The fonts belong to the GlyphAtlas that made them; `use_fonts` hands them to a GUI context,
// whose labels then find them there. GUI thread only.
#include <string_view>

struct ImFont;
struct ImGuiIO;

namespace quelvo::ui {

class GlyphAtlas;

// Sizes in points (the toolkit's logical pixels).
enum class TextSize { Small11, Button13, Body15, Title20, Heading28 };

struct Fonts {
  ImFont* small = nullptr;    // 11
  ImFont* button = nullptr;   // 13
  ImFont* body = nullptr;     // 15
  ImFont* title = nullptr;    // 20 (brand, track title)
  ImFont* heading = nullptr;  // 28
  ImFont* mono = nullptr;     // 13, monospace
  // Where the characters of drawn texts go to be added (none: nothing is added).
  GlyphAtlas* glyphs = nullptr;
  // Pixels per point of the desktop (desktop_scale.hpp): the fonts are rasterised this much
  // larger, and the theme and widgets scale their points by it.
  float scale = 1.0f;
};

// Whether `c` is in the starting set of every size but the heading's.
bool in_starting_set(char32_t c);

// The fonts of `io`'s context from now on (null for none: ImGui's own font then serves).
// `fonts` must outlive that use.
void use_fonts(ImGuiIO& io, const Fonts* fonts);
// The fonts of the current GUI context (empty when it has none).
const Fonts& fonts();
ImFont* font(TextSize size);
// `points` in pixels at the current fonts' scale.
float scaled(float points);

// The program draws `text` in this frame: its characters are marked as used, and those that
// the atlas lacks are handed to it.
void note_glyphs(std::string_view text);

}  // namespace quelvo::ui
