/*
 * Checks how the desktop's scale factor is chosen and that fonts are rasterised at it.
 * desktop_scale weighs three sources in order: a GDK_SCALE string, an Xft resource text and an SDL
 * scale. The table pins which source wins when several are set, the range 1 to 4 and the rounding
 * to eighths. The later tests read GDK_SCALE from the real environment and build GlyphAtlas
 * objects at a given scale, calling first() before any font or stats are read.
 */
#include "ui/text/desktop_scale.hpp"

#include <gtest/gtest.h>

namespace quelvo::ui {
namespace {

TEST(DesktopScale, GdkScaleThenXftDpiThenSdlElseOne) {
  struct Case {
    const char* what;
    ScaleSources sources;
    float want;
  };
  // Worked cases: Xft.dpi 144 gives 144/96 = 1.5; "dos" is not a number, so Xft's 120/96 = 1.25 is
  // used; 110/96 ≈ 1.146 lands on the eighth 1.125.
  const Case cases[] = {
      {"nothing set", {}, 1.0f},
      {"96 dpi changes nothing", {std::nullopt, "Xft.antialias:\t1\nXft.dpi:\t96\n", std::nullopt}, 1.0f},
      {"192 dpi doubles", {std::nullopt, "Xft.dpi:\t192\nXft.hinting:\t1\n", std::nullopt}, 2.0f},
      {"144 dpi", {std::nullopt, "Xft.dpi: 144", std::nullopt}, 1.5f},
      {"GDK_SCALE wins", {"2", "Xft.dpi:\t96\n", 1.0f}, 2.0f},
      {"a bad GDK_SCALE is ignored", {"dos", "Xft.dpi:\t120\n", std::nullopt}, 1.25f},
      {"SDL's scale last", {std::nullopt, "Xft.antialias:\t1\n", 1.5f}, 1.5f},
      {"below 96 dpi keeps the Parts' sizes", {std::nullopt, "Xft.dpi:\t72\n", std::nullopt}, 1.0f},
      {"an absurd value is held at 4", {"30", std::nullopt, std::nullopt}, 4.0f},
      {"steps of an eighth", {std::nullopt, "Xft.dpi:\t110\n", std::nullopt}, 1.125f},
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(desktop_scale(c.sources), c.want) << c.what;
}

}  // namespace
}  // namespace quelvo::ui

#include <cstdlib>

#include <imgui.h>

#include "ui/text/glyph_atlas.hpp"

namespace quelvo::ui {
namespace {

TEST(DesktopScale, GdkScaleFromTheEnvironmentAndFontsRasterisedAtTheScale) {
  ::setenv("GDK_SCALE", "2", 1);
  // GDK_SCALE is set only around this read and removed at once, so the other tests see the
  // environment unchanged.
  const float scale = read_desktop_scale();
  ::unsetenv("GDK_SCALE");
  EXPECT_FLOAT_EQ(scale, 2.0f);

  // One after the other: the process has one atlas, so fontconfig starts on one thread.
  GlyphAtlas one({}, 1.0f);
  one.first();
  GlyphAtlas two({}, 2.0f);
  two.first();
  EXPECT_FLOAT_EQ(two.current_fonts().body->FontSize, 30.0f);
  EXPECT_FLOAT_EQ(two.current_fonts().scale, 2.0f);
  const auto height = [](GlyphAtlas& g) {
    const ImFontGlyph* h = g.current_fonts().body->FindGlyphNoFallback('H');
    return h->Y1 - h->Y0;
  };
  EXPECT_NEAR(height(two), 2 * height(one), 2.0f);
  EXPECT_EQ(two.stats().dropped_glyphs, 0);
}

TEST(DesktopScale, TheStartingSetFitsAtTheLargestScale) {
  GlyphAtlas big({}, 4.0f);
  big.first();
  EXPECT_EQ(big.stats().dropped_glyphs, 0);
  for (const char32_t c : {U'Ж', U'ñ', U'Ω', U'€'})
    EXPECT_NE(big.current_fonts().body->FindGlyphNoFallback(static_cast<ImWchar>(c)), nullptr) << static_cast<int>(c);
  EXPECT_LE(big.atlas().TexWidth, 4096);
  EXPECT_LE(big.atlas().TexHeight, 4096);
}

}  // namespace
}  // namespace quelvo::ui
