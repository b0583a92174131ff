#pragma once
// Free space of the glyph atlas's texture: shelves (rows) across its width, each filled from
// free spans, so that a glyph is added where there is room and an evicted glyph's room is
// used again, without moving any other glyph. Pure; one thread at a time (the GUI thread).
#include <optional>
#include <vector>

namespace quelvo::ui {

struct PackedRect {
  int x = 0, y = 0, w = 0, h = 0;
};

class ShelfPacker {
 public:
  ShelfPacker(int width, int height) : width_(width), height_(height) {}

  // Room for a `w` × `h` box on a shelf at most a third higher than it, else on a new shelf;
  // none when the texture is full.
  std::optional<PackedRect> place(int w, int h);
  // Gives `r` (a result of `place`) back.
  void release(const PackedRect& r);
  // The texture grew to `height` rows.
  void grow(int height) { height_ = height; }

  int width() const { return width_; }
  int height() const { return height_; }
  // Rows taken by shelves so far.
  int used_height() const { return next_y_; }

 private:
  struct Span {
    int x, w;
  };
  struct Shelf {
    int y, h;
    std::vector<Span> free;  // in order of x, never touching
  };
  static std::optional<int> take(Shelf& s, int w);

  int width_, height_;
  int next_y_ = 0;
  std::vector<Shelf> shelves_;
};

}  // namespace quelvo::ui
