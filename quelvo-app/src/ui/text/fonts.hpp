#pragma once
// ui/text: fonts and their fallback, the glyph atlas, visual (bidi) text and fitting text to
// a width.
//
// The window's fonts: a proportional and a monospace TrueType font found through fontconfig,
// rasterised by FreeType at the sizes the window uses, into a font atlas. The atlas starts
// with what the program's own texts and Latin, Greek and Cyrillic need; for the characters of
// other scripts it is built again, larger, by GlyphAtlas (glyph_atlas.hpp).
//
// `build_atlas` and `load_fonts` touch only the atlas they are given and may run on any
// thread; the rest is for the GUI thread.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/text/font_fallback.hpp"

struct ImFont;
struct ImFontAtlas;

namespace quelvo::ui {

// Sizes in points (the toolkit's logical pixels).
enum class TextSize { Small11, Button13, Body15, Title20, Heading28 };

struct Fonts {
  ImFont* small = nullptr;    // 11
  ImFont* button = nullptr;   // 13
  ImFont* body = nullptr;     // 15
  ImFont* title = nullptr;    // 20 (brand, track title)
  ImFont* heading = nullptr;  // 28
  ImFont* mono = nullptr;     // 13, monospace
};

// Characters beyond the starting set that one face gives a family, in increasing order.
struct FaceGlyphs {
  FontFace face;
  std::vector<char32_t> chars;
};

// What an atlas holds for one family: its own font (the built-in one when there is none)
// with the starting set, and the characters added since, each with the face that draws it
// (the family's own font among them).
struct FamilyPlan {
  std::optional<FontFace> base;
  std::vector<FaceGlyphs> added;
};

struct AtlasPlan {
  FamilyPlan sans, mono;
};

// Whether `c` is in the starting set of every size but the heading's.
bool in_starting_set(char32_t c);

// Fills `atlas` by `plan` and returns its fonts, or nothing when FreeType rejects a font (the
// atlas is then cleared).
std::optional<Fonts> build_atlas(ImFontAtlas& atlas, const AtlasPlan& plan);

// The starting plan: each family's own font as `fallback` finds it.
AtlasPlan starting_plan(FontFallback& fallback);
// Fills `atlas` by `plan`; when FreeType rejects a font, with ImGui's built-in font alone, and
// `plan` is then emptied to say so.
Fonts load_fonts(ImFontAtlas& atlas, AtlasPlan& plan);
// The starting atlas: each family's own font, or ImGui's built-in font for a family that
// fontconfig cannot find or FreeType cannot load.
Fonts load_fonts(ImFontAtlas& atlas);

// The fonts the window draws with now (replaced whenever a larger atlas takes over).
const Fonts& fonts();
void set_fonts(const Fonts& f);
ImFont* font(TextSize size);

// The program draws `text` in this frame: characters that no atlas holds yet are handed to
// the window's GlyphAtlas, if there is one. GUI thread.
void note_glyphs(std::string_view text);

// Where `note_glyphs` sends its texts (null for none). GUI thread.
using GlyphSink = void (*)(void* owner, std::string_view text);
void set_glyph_sink(GlyphSink sink, void* owner);

}  // namespace quelvo::ui
