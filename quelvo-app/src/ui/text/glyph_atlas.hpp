#pragma once
// The window's glyph atlas: one font texture that starts with the starting set
// (starting_set.hpp) and gains the glyphs of whatever characters titles, names and notices
// bring, within a budget.
//
// Two threads, one rule: the font thread (owned here) only finds faces through fontconfig and
// rasterises with FreeType into plain buffers; everything ImGui owns (the ImFontAtlas, its
// fonts, ImGui's allocator and its statistics) is touched on the GUI thread alone, which
// places the finished glyphs into free room of the texture (ShelfPacker), adds them to the
// fonts and uploads only their rooms. Nothing is rebuilt: glyphs already placed never
// move, except that the texture's height doubles (up to the budget) when it is full, between
// two frames. At the budget, glyphs of characters no text drew in the last frame are evicted
// and drawn again from the font thread when a text brings them back.
//
// Threads: every member is for the GUI thread, except that `on_ready`'s callback runs on the
// font thread. The font thread shares only a mailbox with the object (the characters asked for,
// the glyphs ready), which they own together. The destructor stops the font thread and joins
// it before anything else goes; a font lookup that hangs (fontconfig reading a file or folder
// that never answers) cannot hold the window's end: after `FONT_THREAD_STOP_BOUND` the thread is
// left, with its mailbox, to end with the process.
// Ownership: the object owns the atlas and its fonts; a GUI context that uses them must be
// destroyed before the object.
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "ui/text/char_table.hpp"
#include "ui/text/desktop_scale.hpp"
#include "ui/text/fonts.hpp"
#include "ui/text/glyph_raster.hpp"
#include "ui/text/shelf_packer.hpp"

struct ImFontAtlas;
struct ImGuiIO;

namespace quelvo::ui {

inline constexpr std::chrono::seconds FONT_THREAD_STOP_BOUND{2};

struct AtlasBudget {
  int max_glyphs = 12000;                         // glyphs added beyond the starting set
  std::size_t max_texture_bytes = 16u << 20;      // the RGBA texture the renderer keeps
  int max_texture_side = 4096;                    // lowered to the driver's largest texture
};

struct AtlasStats {
  int added_glyphs = 0;    // glyphs beyond the starting set held now
  int evicted_glyphs = 0;  // since the start
  int dropped_glyphs = 0;  // not added: no room even after eviction
  int texture_width = 0, texture_height = 0;
  std::size_t cpu_bytes = 0;  // the coverage copy kept for uploads
};

class GlyphAtlas {
 public:
  // Starts the font thread, which rasterises the starting set at once, at the sizes of the
  // Parts times `scale` (pixels per point).
  explicit GlyphAtlas(AtlasBudget budget = {}, float scale = read_desktop_scale());
  float scale() const { return scale_; }
  ~GlyphAtlas();
  GlyphAtlas(const GlyphAtlas&) = delete;
  GlyphAtlas& operator=(const GlyphAtlas&) = delete;

  // Waits for the starting set (before the GUI context exists, never in a frame) and builds
  // the atlas from it; nullptr when `stop` is requested first (the window is asked to close
  // while it opens), and then the atlas is not built.
  ImFontAtlas* first(std::stop_token stop);
  // The same without an end to the wait (tests and benchmarks).
  ImFontAtlas& first() { return *first(std::stop_token{}); }

  // The non-ASCII characters of `text` are marked as drawn in this frame; those the atlas
  // lacks go to the font thread, those beyond U+FFFF (emoji, styled letters) as well. The
  // first call of a frame also places what the font thread has finished (`apply_ready`).
  void want(std::string_view text);

  // Places the glyphs the font thread has finished, at most a frame's share, and uploads the
  // new glyphs' rooms when the renderer has made the texture. Between frames or inside one: glyphs
  // already placed do not move.
  void apply_ready();

  // Called on the font thread each time glyphs are ready (to wake the window).
  void on_ready(std::function<void()> callback);

  // Whether the texture must grow before more glyphs fit; the caller then recreates the
  // texture around `take_newer`, between two frames.
  bool has_newer() const { return grow_wanted_; }
  // Between two frames: doubles the texture's height, leaves the whole texture's pixels for
  // the renderer's upload and places what waited. Returns no atlas: the same one goes on.
  std::unique_ptr<ImFontAtlas> take_newer(ImGuiIO& io);

  ImFontAtlas& atlas() { return *atlas_; }
  const Fonts& current_fonts() const { return fonts_; }
  // The texture's coverage, one byte a pixel, for tests.
  const std::vector<unsigned char>& coverage() const { return alpha_; }
  AtlasStats stats() const;

  // For tests and benchmarks: waits until the font thread has nothing left to do. Never for
  // a frame.
  bool wait_idle(std::chrono::milliseconds timeout);

 public:
  static constexpr int SLOTS = 6;
  struct SlotGlyph {
    int slot;
    RasterGlyph glyph;
  };
  struct Batch {
    std::vector<SlotGlyph> glyphs;
    std::array<LineMetrics, SLOTS> lines{};
    bool fonts_ok = true;
  };
  struct Mailbox;
 private:
  struct Placed {
    std::array<PackedRect, SLOTS> rects{};
    std::uint8_t slots = 0;  // which rects hold a glyph
  };

  // GUI thread.
  void build_start(Batch& start);
  void build_builtin();
  enum class Placement { Placed, NeedsGrow, Dropped };
  Placement place(const SlotGlyph& g, bool permanent);
  bool evict_unused();
  bool grow_texture();
  void touch(int slot);
  void rebuild_touched();
  void upload_dirty();
  void mark_dirty(const PackedRect& r);
  ImFont* slot_font(int slot) const;

  AtlasBudget budget_;
  float scale_;
  std::unique_ptr<ImFontAtlas> atlas_;
  Fonts fonts_;
  std::vector<unsigned char> alpha_;  // the texture's coverage, width × height
  ShelfPacker packer_{0, 0};
  std::unordered_map<char32_t, Placed> placed_;
  CharTable<bool> asked_;
  CharTable<std::uint32_t> last_used_;  // the frame that last drew each character
  std::uint32_t frame_ = 1;
  int applied_frame_ = -1;
  std::vector<SlotGlyph> waiting_;  // received, not placed yet
  std::size_t waiting_at_ = 0;
  std::uint8_t touched_ = 0;  // fonts whose lookup tables are stale
  int max_height_ = 0;
  bool grow_wanted_ = false;
  std::vector<PackedRect> dirty_;  // rooms of glyphs placed since the last upload
  AtlasStats stats_;
  bool started_ = false;
  bool dynamic_ = true;  // false with ImGui's built-in font (no system font)

  std::shared_ptr<Mailbox> mailbox_;  // shared with the font thread
  std::stop_source stop_;
  std::thread thread_;
};

}  // namespace quelvo::ui
