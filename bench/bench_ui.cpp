// The window's own costs, headless (no window, no GL): building the font atlas as the window
// does at start, and one frame of the central panel's queue with 50 and with 500 rows.
#include <benchmark/benchmark.h>

#include <imgui.h>

#include <string>

#include "engine/shared_state.hpp"
#include "ui/text/fonts.hpp"
#include "ui/text/glyph_atlas.hpp"
#include "ui/theme.hpp"
#include "ui/views/view.hpp"

namespace {

using namespace quelvo;

// Each iteration builds and drops a fresh GlyphAtlas, so the timing covers the whole construction;
// the counters only report its result.
void BM_FontAtlasBuild(benchmark::State& st) {
  for (auto _ : st) {
    ui::GlyphAtlas glyphs;
    ImFontAtlas& atlas = glyphs.first();
    benchmark::DoNotOptimize(glyphs.current_fonts().body);
    // Fonts is checked for emptiness before Fonts[0] is read, so an atlas without fonts reports 0
    // glyphs.
    st.counters["glyphs"] = static_cast<double>(atlas.Fonts.empty() ? 0 : atlas.Fonts[0]->Glyphs.Size);
    st.counters["fonts"] = atlas.Fonts.Size;
    st.counters["tex_h"] = atlas.TexHeight;
  }
}
BENCHMARK(BM_FontAtlasBuild)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_QueueFrame(benchmark::State& st) {
  ui::GlyphAtlas glyphs;
  // The context uses the atlas owned by glyphs, so glyphs must outlive ctx.
  ImGuiContext* ctx = ImGui::CreateContext(&glyphs.first());
  ImGuiIO& io = ImGui::GetIO();
  // Null stops ImGui from reading or writing a settings file between runs.
  io.IniFilename = nullptr;
  io.DisplaySize = ImVec2(900, 620);
  io.DeltaTime = 1.0f / 60.0f;
  ui::use_fonts(io, &glyphs.current_fonts());
  io.FontDefault = glyphs.current_fonts().body;
  ui::apply_theme(ImGui::GetStyle());

  engine::SharedState state;
  // Rows are built once, outside the timing; with range 50, row 2 lasts 182 seconds and row 3 gets
  // false.
  for (int i = 0; i < st.range(0); ++i)
    state.queue_rows.push_back({engine::SharedText("Canción número " + std::to_string(i) + " (versión en vivo)"),
                                engine::SharedText("espectador_" + std::to_string(i)),
                                std::chrono::seconds(180 + i), i % 3 != 0});
  for (auto _ : st) {
    // One full frame per iteration; each Begin and BeginChild is closed before Render.
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 48));
    ImGui::SetNextWindowSize(ImVec2(640, 460));
    ImGui::Begin("##central", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::BeginChild("##queue", ImVec2(0, 0), ImGuiChildFlags_None);
    ui::draw_queue_list(state);
    ImGui::EndChild();
    ImGui::End();
    ImGui::Render();
  }
  ImGui::DestroyContext(ctx);
}
BENCHMARK(BM_QueueFrame)->Arg(50)->Arg(500)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
