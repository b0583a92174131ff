#pragma once
// FreeType rasterising of single glyphs into plain buffers. The font thread owns one object
// and is its only user: nothing here touches ImGui, so the GUI context is never reached from
// that thread; the GUI thread places the bitmaps into the atlas (glyph_atlas.hpp).
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "ui/text/font_fallback.hpp"

namespace quelvo::ui {

// A line's vertical metrics in pixels, as ImGui's FreeType builder computes them: the line
// of a font at size S is S pixels from ascender to descender.
struct LineMetrics {
  float ascent = 0;
  float descent = 0;  // negative, below the baseline
};

// One rasterised glyph: an 8-bit coverage bitmap and where it sits from the pen, the y
// offset measured down from the top of the line.
struct RasterGlyph {
  char32_t c = 0;
  int width = 0, height = 0;
  float x0 = 0, y0 = 0;
  float advance = 0;
  std::vector<unsigned char> alpha;  // width × height, rows top to bottom
};

class GlyphRasterizer {
 public:
  GlyphRasterizer();
  ~GlyphRasterizer();
  GlyphRasterizer(const GlyphRasterizer&) = delete;
  GlyphRasterizer& operator=(const GlyphRasterizer&) = delete;

  // The metrics of `base` at `size`; none when FreeType cannot load it.
  std::optional<LineMetrics> metrics(const FontFace& base, float size);
  // `c` drawn by `face` for a line of `base` at `size`. A fallback face is scaled to the
  // base's em, so that its letters stand as high as the base's (fonts with tall line
  // metrics, Thai ones among them, would otherwise draw small), and sits on its baseline.
  // None when the face cannot be loaded or has no glyph for `c`.
  std::optional<RasterGlyph> render(const FontFace& face, const FontFace& base, float size, char32_t c);

 private:
  struct Library;
  struct Sized;
  Sized* sized(const FontFace& face, const FontFace& base, float size);

  std::unique_ptr<Library> lib_;
  std::map<std::pair<FontFace, std::pair<FontFace, float>>, std::unique_ptr<Sized>> faces_;
};

}  // namespace quelvo::ui
