// The glyph atlas in a real window (SDL's offscreen driver over Mesa): glyphs a text brings
// after the first frame reach the GL texture, row by row, where the fonts say they are.
#include "ui/text/glyph_atlas.hpp"

#include <gtest/gtest.h>

#include <GL/gl.h>
#include <SDL.h>
#include <imgui.h>

#include <cstdlib>
#include <vector>

#include "ui/shell/window.hpp"
#include "ui/widgets.hpp"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace quelvo::ui {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Filled on the window's thread while it runs; the test reads it only after run_window has
// returned.
struct Seen {
  bool glyph_found = false;
  // Starts at -1, so a compare that never ran cannot look like a match of zero.
  int mismatched = -1;  // coverage bytes of the glyph that the texture does not hold
  // Counts glyph bytes with nonzero coverage, so an all-blank glyph cannot pass as a match.
  int inked = 0;
};

// Draws Han and Hangul each frame and asks for a frame every 16 ms, which lets glyphs that arrive
// after the first frame land; it quits after comparing, or at the 60 s deadline.
class HanApp : public WindowApp {
 public:
  explicit HanApp(Seen& s) : seen_(s), deadline_(Clock::now() + 60s) {}
  void ui(Frame& frame) override {
    ImGui::Begin("han");
    label("新曲 · 밤", TextSize::Body15);
    ImGui::End();
    frame.request_repaint_after(16ms);
    ImFont* body = font(TextSize::Body15);
    const ImFontGlyph* g = body->FindGlyphNoFallback(U'밤');
    // Only frames where 밤 is already in the body font are counted; the compare runs on the third
    // such frame, not on the first.
    if (g && ++frames_with_glyph_ == 3) {
      seen_.glyph_found = true;
      compare(*g);
      quit();
    } else if (Clock::now() > deadline_) {
      quit();
    }
  }

 private:
  void compare(const ImFontGlyph& g) {
    const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    // One uint32 per texel of the whole atlas, since the texture is read back as four RGBA bytes
    // per texel.
    std::vector<std::uint32_t> tex(static_cast<std::size_t>(atlas.TexWidth) * atlas.TexHeight);
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    // The current binding is saved first and restored afterwards, so the renderer's texture state
    // is left as it was.
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(reinterpret_cast<std::intptr_t>(atlas.TexID)));
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, tex.data());
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
    const auto& coverage = fonts().glyphs->coverage();
    // UV times size, plus 0.5 and then truncated, rounds to a pixel edge: U0 = 0.25 on a 512-wide
    // atlas gives x0 = 128.
    const int x0 = static_cast<int>(g.U0 * atlas.TexWidth + 0.5f), x1 = static_cast<int>(g.U1 * atlas.TexWidth + 0.5f);
    const int y0 = static_cast<int>(g.V0 * atlas.TexHeight + 0.5f), y1 = static_cast<int>(g.V1 * atlas.TexHeight + 0.5f);
    seen_.mismatched = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        const std::size_t i = static_cast<std::size_t>(y) * atlas.TexWidth + x;
        // Coverage is indexed like the texels; on a little-endian machine the top byte of each
        // read-back RGBA texel is its alpha.
        seen_.mismatched += (tex[i] >> 24) != coverage[i];
        seen_.inked += coverage[i] > 0;
      }
  }
  static void quit() {
    SDL_Event e{};
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
  }
  Seen& seen_;
  Clock::time_point deadline_;
  int frames_with_glyph_ = 0;
};

TEST(AtlasUpload, GlyphsAddedAfterTheFirstFrameReachTheTexture) {
  ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
  ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
#if defined(__SANITIZE_ADDRESS__)
  __lsan::ScopedDisabler driver_allocations;  // the GL driver keeps its allocations
#endif
  Seen seen;
  WindowOptions options;
  options.app_name = options.app_id = "quelvo-test";
  options.title = "prueba";
  const auto shown = run_window(options, [&](CreationContext& ctx) {
    use_fonts(ImGui::GetIO(), &ctx.fonts);
    return std::unique_ptr<WindowApp>(std::make_unique<HanApp>(seen));
  });
  if (!shown) GTEST_SKIP() << "no offscreen GL window here: " << shown.error();
  ASSERT_TRUE(seen.glyph_found) << "밤 never reached the body font within 60 s";
  EXPECT_GT(seen.inked, 0);
  EXPECT_EQ(seen.mismatched, 0) << "texture bytes that differ from the atlas's coverage";
}

}  // namespace
}  // namespace quelvo::ui
