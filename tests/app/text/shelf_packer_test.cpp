#include "ui/text/shelf_packer.hpp"

#include <gtest/gtest.h>

namespace quelvo::ui {
namespace {

bool overlap(const PackedRect& a, const PackedRect& b) {
  return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

TEST(ShelfPacker, PlacesWithoutOverlapReusesFreedRoomAndSaysWhenFull) {
  ShelfPacker p(64, 32);
  std::vector<PackedRect> placed;
  for (int i = 0; i < 8; ++i) placed.push_back(*p.place(16, 15));  // two shelves of four
  for (std::size_t i = 0; i < placed.size(); ++i)
    for (std::size_t j = i + 1; j < placed.size(); ++j) EXPECT_FALSE(overlap(placed[i], placed[j])) << i << " " << j;
  EXPECT_EQ(p.used_height(), 30);
  EXPECT_FALSE(p.place(16, 15).has_value());  // full
  EXPECT_FALSE(p.place(65, 1).has_value());   // wider than the texture

  // Two neighbours freed make room for one glyph twice as wide, on the same shelf.
  p.release(placed[1]);
  p.release(placed[2]);
  const auto wide = p.place(32, 14);
  ASSERT_TRUE(wide.has_value());
  EXPECT_EQ(wide->x, placed[1].x);
  EXPECT_EQ(wide->y, placed[1].y);
  // A much lower glyph does not take a high shelf's room: it opens its own shelf.
  p.release(placed[5]);
  EXPECT_FALSE(p.place(8, 3).has_value());
  p.grow(40);
  const auto low = p.place(8, 3);
  ASSERT_TRUE(low.has_value());
  EXPECT_EQ(low->y, 30);
}

}  // namespace
}  // namespace quelvo::ui
