/*
 * Rasterises single glyphs with FreeType into 8-bit coverage buffers for the atlas. `sized` opens
 * and sizes each face lazily and caches it per (face, base, size), so `metrics` and `render` share
 * one loaded face for each combination. A fallback face borrows the base face's em size and line
 * metrics, so its glyphs match the base's height and baseline. Pixel values are rounded up to
 * whole pixels the way ImGui's FreeType builder does.
 */
#include "ui/text/glyph_raster.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstring>

namespace quelvo::ui {

namespace {

// ImGui's FreeType builder rounds line metrics and advances up to whole pixels.
float ceil_26_6(FT_Pos v) { return static_cast<float>(((v + 63) & -64) / 64); }

// The fonts' own hinting, snapped vertically only (the flags the window always used).
constexpr FT_Int32 LOAD_FLAGS = FT_LOAD_NO_BITMAP | FT_LOAD_NO_AUTOHINT | FT_LOAD_TARGET_LIGHT;

}  // namespace

struct GlyphRasterizer::Library {
  FT_Library lib = nullptr;
  ~Library() {
    if (lib) FT_Done_FreeType(lib);
  }
};

struct GlyphRasterizer::Sized {
  FT_Face face = nullptr;
  LineMetrics line;  // of the base at this size
  ~Sized() {
    if (face) FT_Done_Face(face);
  }
};

GlyphRasterizer::GlyphRasterizer() : lib_(std::make_unique<Library>()) {
  if (FT_Init_FreeType(&lib_->lib) != 0) lib_->lib = nullptr;
}

GlyphRasterizer::~GlyphRasterizer() {
  faces_.clear();  // before the library
}

GlyphRasterizer::Sized* GlyphRasterizer::sized(const FontFace& face, const FontFace& base, float size) {
  auto key = std::pair{face, std::pair{base, size}};
  if (auto it = faces_.find(key); it != faces_.end()) return it->second.get();
  // The entry is inserted before loading, so a face that fails stays cached as nullptr and later
  // calls return nullptr from the lookup without trying again.
  auto& slot = faces_[key];
  if (!lib_->lib) return nullptr;
  std::unique_ptr<Sized> s;
  if (face == base) {
    auto own = std::make_unique<Sized>();
    if (FT_New_Face(lib_->lib, face.file.c_str(), face.index, &own->face) != 0) {
      own->face = nullptr;
      return nullptr;
    }
    // A REAL_DIM request makes ascender to descender exactly `size` pixels; for example, size 16
    // asks for a height of 1024 in 26.6 units.
    FT_Size_RequestRec req{FT_SIZE_REQUEST_TYPE_REAL_DIM, 0, static_cast<FT_Long>(size * 64), 0, 0};
    if (FT_Request_Size(own->face, &req) != 0) return nullptr;
    own->line = {ceil_26_6(own->face->size->metrics.ascender), ceil_26_6(own->face->size->metrics.descender)};
    s = std::move(own);
  } else {
    Sized* b = sized(base, base, size);
    if (!b) return nullptr;
    auto other = std::make_unique<Sized>();
    if (FT_New_Face(lib_->lib, face.file.c_str(), face.index, &other->face) != 0) {
      other->face = nullptr;
      return nullptr;
    }
    // The base's em at this size, in 26.6 pixels.
    const FT_Long em = FT_MulFix(b->face->units_per_EM, b->face->size->metrics.y_scale);
    FT_Size_RequestRec req{FT_SIZE_REQUEST_TYPE_NOMINAL, 0, em, 0, 0};
    if (FT_Request_Size(other->face, &req) != 0) return nullptr;
    // The fallback uses the base's line, so its glyphs' y offsets are measured from the base's
    // ascent.
    other->line = b->line;
    s = std::move(other);
  }
  slot = std::move(s);
  return slot.get();
}

std::optional<LineMetrics> GlyphRasterizer::metrics(const FontFace& base, float size) {
  Sized* s = sized(base, base, size);
  if (!s) return std::nullopt;
  return s->line;
}

std::optional<RasterGlyph> GlyphRasterizer::render(const FontFace& face, const FontFace& base, float size,
                                                   char32_t c) {
  Sized* s = sized(face, base, size);
  if (!s) return std::nullopt;
  const FT_UInt index = FT_Get_Char_Index(s->face, c);
  // Index 0 means the face has no glyph for `c`.
  if (index == 0) return std::nullopt;
  if (FT_Load_Glyph(s->face, index, LOAD_FLAGS) != 0) return std::nullopt;
  FT_GlyphSlot slot = s->face->glyph;
  if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return std::nullopt;
  const FT_Bitmap& bm = slot->bitmap;
  // Only gray 8-bit coverage is copied; an empty bitmap, such as a space, passes whatever its
  // mode.
  if (bm.pixel_mode != FT_PIXEL_MODE_GRAY && bm.rows > 0) return std::nullopt;
  RasterGlyph g;
  g.c = c;
  g.width = static_cast<int>(bm.width);
  g.height = static_cast<int>(bm.rows);
  g.x0 = static_cast<float>(slot->bitmap_left);
  // Converts FreeType's distance up from the baseline into a distance down from the line top:
  // ascent 12 and bitmap_top 9 give y0 3.
  g.y0 = s->line.ascent - static_cast<float>(slot->bitmap_top);
  g.advance = ceil_26_6(slot->metrics.horiAdvance);
  g.alpha.resize(static_cast<std::size_t>(g.width) * static_cast<std::size_t>(g.height));
  // Copied row by row because the bitmap's pitch can be wider than its width.
  for (int y = 0; y < g.height; ++y)
    std::memcpy(g.alpha.data() + static_cast<std::size_t>(y) * g.width, bm.buffer + static_cast<std::ptrdiff_t>(y) * bm.pitch,
                static_cast<std::size_t>(g.width));
  return g;
}

}  // namespace quelvo::ui
