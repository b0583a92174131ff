#include "ui/text/glyph_atlas.hpp"

#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <atomic>
#include <string>

#include "engine/shared_state.hpp"
#include "text/unicode.hpp"
#include "ui/text/font_fallback.hpp"
#include "ui/text/fonts.hpp"
#include "ui/views/view.hpp"

namespace quelvo::ui {
namespace {

using namespace std::chrono_literals;

struct Script {
  const char* name;
  std::string text;
};

// A character of every script a streamer's queue brings, symbols of nicknames, and blocks of
// the usual fonts that the starting atlas leaves out (Vietnamese, arrows, box drawing), with
// the characters beyond U+FFFF that nicknames and titles are full of (emoji, flags' regional
// indicators, the styled letters of Mathematical Alphanumeric Symbols).
const Script SCRIPTS[] = {
    {"Han (simplified)", "中国"}, {"Han (traditional)", "臺灣"}, {"Japanese", "東京のカラオケ"},
    {"Hangul", "서울의 밤"},      {"Arabic", "مرحبا"},        {"Hebrew", "שלום"},
    {"Thai", "สวัสดี"},           {"Devanagari", "नमस्ते"},    {"symbols", "♥★✨✔"},
    {"Vietnamese", "Việt"},       {"arrows and boxes", "→╔═╗"},
    {"emoji", "💖🔥🎵"},          {"regional indicators", "🇲🇽"},
    {"styled letters", "𝓐𝓷𝓪𝐁𝐞𝐬𝐭𝟐𝟎"},
};

// Whether `font` holds a glyph of its own for `c` that was rasterised into the atlas's pixels.
bool rasterised(const GlyphAtlas& glyphs, const ImFont& font, char32_t c) {
  const ImFontGlyph* g = const_cast<ImFont&>(font).FindGlyphNoFallback(static_cast<ImWchar>(c));
  if (!g || g == font.FallbackGlyph || !g->Visible) return false;
  const ImFontAtlas& atlas = const_cast<GlyphAtlas&>(glyphs).atlas();
  const auto& px = glyphs.coverage();
  const int x0 = static_cast<int>(g->U0 * atlas.TexWidth + 0.5f), x1 = static_cast<int>(g->U1 * atlas.TexWidth + 0.5f);
  const int y0 = static_cast<int>(g->V0 * atlas.TexHeight + 0.5f), y1 = static_cast<int>(g->V1 * atlas.TexHeight + 0.5f);
  int inked = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) inked += px[static_cast<std::size_t>(y) * atlas.TexWidth + x] > 0;
  return inked > 0;
}

// Between frames, as the window does: places what the font thread finished, growing the
// texture when asked, until nothing waits.
void settle(GlyphAtlas& glyphs) {
  ASSERT_TRUE(glyphs.wait_idle(60s));
  for (int i = 0; i < 100; ++i) {
    glyphs.apply_ready();
    if (glyphs.has_newer()) glyphs.take_newer(ImGui::GetIO());
    else if (glyphs.wait_idle(0ms)) {
      glyphs.apply_ready();
      if (!glyphs.has_newer()) return;
    }
  }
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

TEST(GlyphAtlas, GrowsInPlaceWhenATitleBringsNewScriptsAndRasterisesTheirGlyphs) {
  GlyphAtlas glyphs;
  std::atomic<int> ready{0};
  glyphs.on_ready([&] { ++ready; });
  ImFontAtlas& first = glyphs.first();
  Context context(first);
  const Fonts start = glyphs.current_fonts();
  ASSERT_NE(start.body, nullptr);
  // The starting atlas holds the program's own texts and Latin, Greek, Cyrillic; not Han.
  EXPECT_TRUE(rasterised(glyphs, *start.body, U'ñ'));
  EXPECT_TRUE(rasterised(glyphs, *start.body, U'Ж'));
  EXPECT_FALSE(rasterised(glyphs, *start.body, U'中'));
  EXPECT_FALSE(rasterised(glyphs, *start.body, U'ệ'));
  const ImFontGlyph before = *start.body->FindGlyphNoFallback(U'ñ');

  std::string all;
  for (const Script& s : SCRIPTS) all += s.text;
  glyphs.want(all);
  settle(glyphs);
  EXPECT_GE(ready.load(), 1);
  // Nothing was rebuilt: the same atlas and fonts, the glyphs it held where they were.
  EXPECT_EQ(&glyphs.atlas(), &first);
  EXPECT_EQ(glyphs.current_fonts().body, start.body);
  const ImFontGlyph after = *start.body->FindGlyphNoFallback(U'ñ');
  EXPECT_EQ(after.U0, before.U0);
  EXPECT_EQ(after.X1, before.X1);
  EXPECT_FLOAT_EQ(after.V0 * glyphs.atlas().TexHeight, before.V0 * first.TexHeight);

  const Fonts& f = glyphs.current_fonts();
  for (const Script& s : SCRIPTS)
    for (const char32_t c : text::decode_utf8(s.text)) {
      if (c == U' ') continue;
      for (const ImFont* font : {f.body, f.small, f.button, f.title, f.mono})
        EXPECT_TRUE(rasterised(glyphs, *font, c))
            << s.name << ": U+" << std::hex << static_cast<int>(c) << " at " << font->FontSize << " points";
    }
  EXPECT_TRUE(rasterised(glyphs, *f.body, U'ñ'));  // what the atlas held stays
  // Direction marks and isolates take no room.
  EXPECT_EQ(f.body->CalcTextSizeA(15, 1e9f, 0, "\u2068\u200F\u2069").x, 0.0f);

  // Characters asked for before and a character no font has add nothing.
  const int added = glyphs.stats().added_glyphs;
  glyphs.want(all + "\uE000");
  settle(glyphs);
  EXPECT_EQ(glyphs.stats().added_glyphs, added);
}

TEST(GlyphAtlas, AQueueRowWithANewScriptShowsItsGlyphsInTheNextFrames) {
  GlyphAtlas glyphs;
  Context context(glyphs.first());
  ImGuiIO& io = ImGui::GetIO();
  use_fonts(io, &glyphs.current_fonts());
  io.DisplaySize = ImVec2(900, 620);
  io.DeltaTime = 1.0f / 60.0f;
  io.IniFilename = nullptr;
  engine::SharedState state;
  state.queue_rows.push_back({engine::SharedText("新曲 · 밤"), engine::SharedText("민지"), std::nullopt, true});
  const auto frame = [&] {
    if (glyphs.has_newer()) glyphs.take_newer(io);  // between two frames, as the window does
    ImGui::NewFrame();
    ImGui::Begin("##central");
    draw_queue_list(state);
    ImGui::End();
    ImGui::Render();
  };

  frame();  // drawn with replacement glyphs; the characters go to the font thread
  EXPECT_FALSE(rasterised(glyphs, *glyphs.current_fonts().button, U'新'));
  ASSERT_TRUE(glyphs.wait_idle(60s));
  for (int i = 0; i < 5; ++i) frame();
  for (const char32_t c : {U'新', U'曲', U'밤', U'민', U'지'})
    EXPECT_TRUE(rasterised(glyphs, *glyphs.current_fonts().button, c)) << std::hex << static_cast<int>(c);
}

// A chat that brings thousands of distinct characters: the atlas stays inside its budget, the
// characters on screen are drawn, and those no text drew lately make room.
TEST(GlyphAtlas, StaysWithinItsBudgetByEvictingWhatNoVisibleTextUses) {
  AtlasBudget budget;
  budget.max_glyphs = 600;
  budget.max_texture_bytes = 2048u * 512u * 4u;
  GlyphAtlas glyphs(budget);
  Context context(glyphs.first());
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(900, 620);
  io.DeltaTime = 1.0f / 60.0f;
  io.IniFilename = nullptr;
  std::string shown;
  for (int title = 0; title < 40; ++title) {
    // Each frame shows one new title of 12 Han characters; older ones scroll away.
    shown.clear();
    for (int i = 0; i < 12; ++i) text::append_utf8(shown, 0x4E00 + title * 12 + i);
    for (int f = 0; f < 3; ++f) {
      if (glyphs.has_newer()) glyphs.take_newer(io);
      ImGui::NewFrame();
      glyphs.want(shown);
      ImGui::Render();
      if (f == 0) {
        ASSERT_TRUE(glyphs.wait_idle(60s));
      }
    }
    const AtlasStats s = glyphs.stats();
    ASSERT_LE(s.added_glyphs, budget.max_glyphs);
    ASSERT_LE(static_cast<std::size_t>(s.texture_width) * s.texture_height * 4, budget.max_texture_bytes);
    for (const char32_t c : text::decode_utf8(shown))
      ASSERT_TRUE(rasterised(glyphs, *glyphs.current_fonts().body, c))
          << "title " << title << " U+" << std::hex << static_cast<int>(c) << " added " << std::dec << s.added_glyphs
          << " evicted " << s.evicted_glyphs << " dropped " << s.dropped_glyphs;
  }
  EXPECT_GT(glyphs.stats().evicted_glyphs, 0);
  // An evicted character drawn again comes back.
  glyphs.want("\u4E00");
  settle(glyphs);
  ImGui::NewFrame();
  glyphs.want("\u4E00");
  ImGui::Render();
  EXPECT_TRUE(rasterised(glyphs, *glyphs.current_fonts().body, U'\u4E00'));
}

// ImGui's count of its allocations: every allocation through ImGui's allocator, from whatever
// thread, is counted in the current GUI context.
int imgui_allocations() {
  const ImGuiDebugAllocInfo& info = ImGui::GetCurrentContext()->DebugAllocInfo;
  return info.TotalAllocCount + info.TotalFreeCount;
}

// The font thread never touches the GUI context: ImGui's allocation count does not move while
// it rasterises, and the object can go while it is busy.
TEST(GlyphAtlas, TheFontThreadLeavesTheGuiContextAlone) {
  {
    GlyphAtlas glyphs;
    Context context(glyphs.first());
    const int allocations = imgui_allocations();
    std::string many;
    for (char32_t c = 0xAC00; c < 0xAC00 + 400; ++c) text::append_utf8(many, c);
    glyphs.want(many);
    ASSERT_TRUE(glyphs.wait_idle(60s));
    EXPECT_EQ(imgui_allocations(), allocations);
  }
  {
    // Gone with work in flight.
    GlyphAtlas glyphs;
    Context context(glyphs.first());
    std::string many;
    for (char32_t c = 0x4E00; c < 0x4E00 + 2000; ++c) text::append_utf8(many, c);
    glyphs.want(many);
  }
}

// A fallback font stands as high as the main font: Thai letters at 13 points are about as
// tall as Latin lower-case letters, not a third smaller.
TEST(GlyphAtlas, FallbackScriptsMatchTheMainFontsHeight) {
  GlyphAtlas glyphs;
  Context context(glyphs.first());
  glyphs.want("กนม");
  settle(glyphs);
  const ImFont& f = *glyphs.current_fonts().button;
  const auto height = [&](char32_t c) {
    const ImFontGlyph* g = const_cast<ImFont&>(f).FindGlyphNoFallback(static_cast<ImWchar>(c));
    return g ? g->Y1 - g->Y0 : 0.0f;
  };
  const float latin = (height(U'n') + height(U'm')) / 2;
  const float thai = (height(U'น') + height(U'ม')) / 2;
  EXPECT_GE(thai, latin * 0.85f) << "Thai " << thai << " px against Latin " << latin << " px";
  EXPECT_LE(thai, latin * 1.4f) << "Thai " << thai << " px against Latin " << latin << " px";
}

}  // namespace
}  // namespace quelvo::ui
