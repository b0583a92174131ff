/*
 * Hands out and takes back rectangles of the atlas texture on shelves. `place` first tries shelves
 * at most about a third taller than the box that still have a wide enough free span; otherwise it
 * opens a new shelf at `next_y_`. `release` puts the rectangle's span back and merges it with
 * touching neighbours, keeping each free list sorted. Shelves are never removed, so `used_height`
 * never shrinks.
 */
#include "ui/text/shelf_packer.hpp"

#include <algorithm>

namespace quelvo::ui {

std::optional<int> ShelfPacker::take(Shelf& s, int w) {
  for (auto it = s.free.begin(); it != s.free.end(); ++it) {
    // First fit: takes the left part of the first span wide enough.
    if (it->w < w) continue;
    const int x = it->x;
    it->x += w;
    it->w -= w;
    if (it->w == 0) s.free.erase(it);
    return x;
  }
  return std::nullopt;
}

std::optional<PackedRect> ShelfPacker::place(int w, int h) {
  if (w <= 0 || h <= 0 || w > width_) return std::nullopt;
  // The lowest fitting shelf wastes the least height.
  Shelf* best = nullptr;
  for (Shelf& s : shelves_)
    if (s.h >= h && s.h * 3 <= h * 4 + 3 && (!best || s.h < best->h)) {
      if (std::any_of(s.free.begin(), s.free.end(), [&](const Span& f) { return f.w >= w; })) best = &s;
    }
  // `take` cannot fail here because the shelf was checked for a wide enough span.
  if (best) return PackedRect{*take(*best, w), best->y, w, h};
  if (next_y_ + h > height_) return std::nullopt;
  shelves_.push_back(Shelf{next_y_, h, {Span{w, width_ - w}}});
  // A box as wide as the texture leaves a zero-width span, which would break `take`'s
  // erase-on-zero rule.
  if (shelves_.back().free.front().w == 0) shelves_.back().free.clear();
  next_y_ += h;
  return PackedRect{0, shelves_.back().y, w, h};
}

void ShelfPacker::release(const PackedRect& r) {
  // A shelf is found by its y, which is unique because each new shelf starts at `next_y_`.
  auto shelf = std::find_if(shelves_.begin(), shelves_.end(), [&](const Shelf& s) { return s.y == r.y; });
  if (shelf == shelves_.end()) return;
  auto& free = shelf->free;
  auto at = std::lower_bound(free.begin(), free.end(), r.x, [](const Span& s, int x) { return s.x < x; });
  at = free.insert(at, Span{r.x, r.w});
  // Merge with the neighbours it touches.
  if (auto next = at + 1; next != free.end() && at->x + at->w == next->x) {
    at->w += next->w;
    free.erase(next);
  }
  if (at != free.begin()) {
    auto prev = at - 1;
    if (prev->x + prev->w == at->x) {
      prev->w += at->w;
      free.erase(at);
    }
  }
}

}  // namespace quelvo::ui
