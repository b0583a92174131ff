// Labels are drawn every frame: one of left-to-right text, fitted or not, copies nothing.
#include "ui/widgets.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

#include "headless_gui.hpp"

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

}  // namespace
}  // namespace quelvo::ui
