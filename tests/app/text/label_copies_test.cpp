// Labels are drawn every frame: one of left-to-right text, fitted or cut, copies nothing, nor
// does a queue row whose title and requester are cut.
#include "ui/widgets.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

#include "engine/shared_state.hpp"
#include "headless_gui.hpp"
#include "ui/views/view.hpp"

namespace {
thread_local bool counting = false;
thread_local long allocations = 0;
}  // namespace

// Counts this thread's allocations while `counting` is set; the rest of the binary is served
// as usual. Every plain form is replaced, so that each delete meets its own new (the
// sanitizers check that).
namespace {
void* counted(std::size_t n) noexcept {
  if (counting) ++allocations;
  return std::malloc(n ? n : 1);
}
}  // namespace
void* operator new(std::size_t n) {
  if (void* p = counted(n)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
  if (void* p = counted(n)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return counted(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return counted(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace quelvo::ui {
namespace {

TEST(Labels, LeftToRightTextIsDrawnAndMeasuredWithoutACopy) {
  testing::HeadlessGui gui;
  const std::string title = "Una canción con un título bastante largo para la fila (versión en vivo) · Ñandú";
  long during = -1;
  gui.frame([&] {
    counting = true;
    allocations = 0;
    for (int i = 0; i < 50; ++i) {
      label(title, TextSize::Button13);
      fitted_label(title, TextSize::Button13, palette::MUTED, 10000.0f);
      mono_label("03:25");
      (void)text_size(title, TextSize::Button13);
    }
    during = allocations;
    counting = false;
  });
  EXPECT_EQ(during, 0) << "allocations while drawing 50 rows of left-to-right labels";
  // A right-to-left text has a visual form of its own, which is built.
  const ShownText shown(title);
  EXPECT_EQ(shown.view().data(), title.data());
}

TEST(Labels, QueueRowsWithCutTitlesAndRequestersAreDrawnWithoutACopy) {
  testing::HeadlessGui gui;
  const engine::QueueRow row{engine::SharedText(std::string(200, 't') + " (versión en vivo)"),
                             engine::SharedText("una persona con un nombre muy largo de verdad"), std::chrono::seconds(150),
                             true};
  long during = -1;
  const auto draw = [&] {
    ImGui::SetNextWindowSize(ImVec2(500, 600));
    ImGui::Begin("##rows");
    counting = true;
    allocations = 0;
    for (std::size_t i = 0; i < 50; ++i) draw_queue_row(i, row);
    during = allocations;
    counting = false;
    ImGui::End();
  };
  gui.frame(draw);
  gui.frame(draw);
  EXPECT_EQ(during, 0) << "allocations while drawing 50 queue rows cut to 500 points";
  EXPECT_NE(gui.drawn_text("##rows").find("tttt?"), std::string::npos) << gui.drawn_text("##rows");
}

}  // namespace
}  // namespace quelvo::ui
