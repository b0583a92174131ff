#include "ui/text/glyph_atlas.hpp"

#include <gtest/gtest.h>

#include <imgui.h>

#include <atomic>
#include <string>

#include "engine/shared_state.hpp"
#include "text/unicode.hpp"
#include "ui/text/font_fallback.hpp"
#include "ui/views/view.hpp"

namespace quelvo::ui {
namespace {

using namespace std::chrono_literals;

struct Script {
  const char* name;
  std::string text;
};

// A character of every script a streamer's queue brings, symbols of nicknames, and blocks of
// the usual fonts that the starting atlas leaves out (Vietnamese, arrows, box drawing).
const Script SCRIPTS[] = {
    {"Han (simplified)", "中国"}, {"Han (traditional)", "臺灣"}, {"Japanese", "東京のカラオケ"},
    {"Hangul", "서울의 밤"},      {"Arabic", "مرحبا"},        {"Hebrew", "שלום"},
    {"Thai", "สวัสดี"},           {"Devanagari", "नमस्ते"},    {"symbols", "♥★✨✔"},
    {"Vietnamese", "Việt"},       {"arrows and boxes", "→╔═╗"},
};

// Whether `font` holds a glyph of its own for `c` that was rasterised into the atlas's pixels.
bool rasterised(const ImFontAtlas& atlas, const ImFont& font, char32_t c) {
  const ImFontGlyph* g = const_cast<ImFont&>(font).FindGlyphNoFallback(static_cast<ImWchar>(c));
  if (!g || g == font.FallbackGlyph || !g->Visible) return false;
  if (!atlas.TexPixelsAlpha8) return false;
  const int x0 = static_cast<int>(g->U0 * atlas.TexWidth), x1 = static_cast<int>(g->U1 * atlas.TexWidth);
  const int y0 = static_cast<int>(g->V0 * atlas.TexHeight), y1 = static_cast<int>(g->V1 * atlas.TexHeight);
  int inked = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) inked += atlas.TexPixelsAlpha8[y * atlas.TexWidth + x] > 0;
  return inked > 0;
}

// A GUI context over the atlas, as the window makes one.
struct Context {
  explicit Context(ImFontAtlas& atlas) : ctx(ImGui::CreateContext(&atlas)) {}
  ~Context() { ImGui::DestroyContext(ctx); }
  ImGuiContext* ctx;
};

TEST(FontFallback, FindsAFontForEveryScriptOfThePackageList) {
  FontFallback fallback;
  const auto sans = fallback.base(Family::Sans);
  ASSERT_TRUE(sans.has_value()) << "fontconfig finds no sans-serif font";
  for (const Script& s : SCRIPTS) {
    for (const char32_t c : text::decode_utf8(s.text)) {
      if (c == U' ') continue;
      const auto face = fallback.face_for(Family::Sans, c);
      ASSERT_TRUE(face.has_value()) << s.name << ": no installed font has U+" << std::hex << static_cast<int>(c);
      EXPECT_TRUE(fallback.covers(*face, c)) << s.name << " " << face->file;
    }
  }
  // A character no font has (a private-use one) is not found, and the answer is kept.
  EXPECT_FALSE(fallback.face_for(Family::Sans, 0xE000).has_value());
  EXPECT_FALSE(fallback.face_for(Family::Sans, 0xE000).has_value());
}

TEST(GlyphAtlas, GrowsWhenATitleBringsNewScriptsAndRasterisesTheirGlyphs) {
  GlyphAtlas glyphs;
  std::atomic<int> ready{0};
  glyphs.on_ready([&] { ++ready; });
  ImFontAtlas& first = glyphs.first();
  Context context(first);
  const Fonts start = glyphs.current_fonts();
  ASSERT_NE(start.body, nullptr);
  // The starting atlas holds the program's own texts and Latin, Greek, Cyrillic; not Han.
  EXPECT_TRUE(rasterised(first, *start.body, U'ñ'));
  EXPECT_TRUE(rasterised(first, *start.body, U'Ж'));
  EXPECT_FALSE(rasterised(first, *start.body, U'中'));
  EXPECT_FALSE(rasterised(first, *start.body, U'ệ'));

  std::string all;
  for (const Script& s : SCRIPTS) all += s.text;
  glyphs.want(all);
  ASSERT_TRUE(glyphs.wait_idle(60s));
  ASSERT_TRUE(glyphs.has_newer());
  EXPECT_GE(ready.load(), 1);
  const auto old = glyphs.take_newer(ImGui::GetIO());
  ASSERT_NE(old, nullptr);  // the caller drops the replaced atlas after its texture
  ImFontAtlas& grown = glyphs.atlas();
  EXPECT_EQ(ImGui::GetIO().Fonts, &grown);
  EXPECT_EQ(ImGui::GetIO().FontDefault, glyphs.current_fonts().body);
  EXPECT_EQ(fonts().body, glyphs.current_fonts().body);

  const Fonts& f = glyphs.current_fonts();
  for (const Script& s : SCRIPTS)
    for (const char32_t c : text::decode_utf8(s.text)) {
      if (c == U' ') continue;
      for (const ImFont* font : {f.body, f.small, f.button, f.title, f.mono})
        EXPECT_TRUE(rasterised(grown, *font, c))
            << s.name << ": U+" << std::hex << static_cast<int>(c) << " at " << font->FontSize << " points";
    }
  EXPECT_TRUE(rasterised(grown, *f.body, U'ñ'));  // what the atlas held stays

  // Characters asked for before, a character no font has, and one beyond U+FFFF build nothing.
  glyphs.want(all + "\uE000" + "\U0001F600");
  ASSERT_TRUE(glyphs.wait_idle(60s));
  EXPECT_FALSE(glyphs.has_newer());
  EXPECT_EQ(glyphs.take_newer(ImGui::GetIO()), nullptr);
}

TEST(GlyphAtlas, AQueueRowWithANewScriptGrowsTheAtlasForTheNextFrames) {
  GlyphAtlas glyphs;
  Context context(glyphs.first());
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(900, 620);
  io.DeltaTime = 1.0f / 60.0f;
  io.IniFilename = nullptr;
  engine::SharedState state;
  state.queue_rows.push_back({engine::SharedText("新曲 · 밤"), engine::SharedText("민지"), std::nullopt, true});
  const auto frame = [&] {
    ImGui::NewFrame();
    ImGui::Begin("##central");
    draw_queue_list(state);
    ImGui::End();
    ImGui::Render();
  };

  frame();  // drawn with replacement glyphs; the characters go to the font thread
  EXPECT_FALSE(rasterised(glyphs.atlas(), *glyphs.current_fonts().button, U'新'));
  ASSERT_TRUE(glyphs.wait_idle(60s));
  ASSERT_TRUE(glyphs.has_newer());
  const auto old = glyphs.take_newer(io);  // between two frames, as the window does
  frame();
  frame();
  for (const char32_t c : {U'新', U'曲', U'밤', U'민', U'지'})
    EXPECT_TRUE(rasterised(glyphs.atlas(), *glyphs.current_fonts().button, c)) << std::hex << static_cast<int>(c);
  EXPECT_FALSE(glyphs.has_newer());  // the same texts ask for nothing more
}

}  // namespace
}  // namespace quelvo::ui
