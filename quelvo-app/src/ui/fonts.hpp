#pragma once
// The window's fonts: a proportional and a monospace TrueType font found through fontconfig,
// rasterised by FreeType at the sizes the window uses, into a font atlas.
// `load_fonts` runs once, before the GUI context exists, on a helper thread of the window
// (it touches only the atlas it is given); the rest is for the GUI thread.
#include <optional>
#include <string>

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

// The file of the best match for a fontconfig pattern ("sans-serif", "monospace"), if any.
std::optional<std::string> find_font_file(const std::string& pattern);

// Fills `atlas` and returns the fonts; falls back to ImGui's built-in font for a family that
// fontconfig cannot find. Glyphs: Latin, Greek, Cyrillic, the punctuation and symbols the
// program writes, U+FFFD for anything missing, and CJK when the system has a font for it.
Fonts load_fonts(ImFontAtlas& atlas);

// The fonts loaded for this window (set once by the app creator).
const Fonts& fonts();
void set_fonts(const Fonts& f);
ImFont* font(TextSize size);

}  // namespace quelvo::ui
