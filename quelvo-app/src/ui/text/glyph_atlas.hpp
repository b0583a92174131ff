#pragma once
// The window's font atlas, grown on demand. It starts with what the program's own texts and
// Latin, Greek and Cyrillic need; when a title, nickname or notice brings characters it lacks,
// the font thread finds a face for each through fontconfig's fallback (FontFallback), builds a
// larger atlas with FreeType, and hands it over; the GUI thread makes it current between two
// frames, so a frame never waits for a font and never sees an atlas change under it.
//
// Threads: the constructor, `first`, `want`, `has_newer`, `take_newer`, `fonts` and `atlas`
// are for the GUI thread (the one that runs the frames); the font thread is the object's own
// and ends in the destructor (after the build it may be in). The ready callback runs on the
// font thread. While the font thread builds, ImGui's allocation statistic of the current GUI
// context is counted from both threads; nothing else of the context is touched.
// Ownership: the object owns every atlas; the current one must stay alive while a GUI context
// uses it, so the object outlives the context.
#include <bitset>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string_view>
#include <thread>
#include <vector>

#include "ui/text/fonts.hpp"

struct ImFontAtlas;
struct ImGuiIO;

namespace quelvo::ui {

class GlyphAtlas {
 public:
  // Starts the font thread, which builds the starting atlas at once.
  GlyphAtlas();
  ~GlyphAtlas();
  GlyphAtlas(const GlyphAtlas&) = delete;
  GlyphAtlas& operator=(const GlyphAtlas&) = delete;

  // Waits for the starting atlas (before the GUI context exists, never in a frame) and makes
  // it current; `note_glyphs` sends its texts here from now on.
  ImFontAtlas& first();

  // The characters of `text` that no atlas has been asked for yet go to the font thread.
  // Characters beyond U+FFFF are left out: the atlas holds 16-bit characters only.
  void want(std::string_view text);

  // Called on the font thread each time a larger atlas is ready (to wake the window).
  void on_ready(std::function<void()> callback);

  // Whether a larger atlas is ready to take over.
  bool has_newer() const;
  // Between two frames: makes the ready atlas current, as `io`'s atlas and default font and
  // as `fonts()`, and hands back the one it replaces, which the caller drops once nothing is
  // drawn with it (after its texture). Null when none is ready.
  std::unique_ptr<ImFontAtlas> take_newer(ImGuiIO& io);

  ImFontAtlas& atlas() { return *current_; }
  const Fonts& current_fonts() const { return fonts_; }

  // For tests and benchmarks: waits until the font thread has nothing left to do and its last
  // atlas, if any, is ready. Never for a frame.
  bool wait_idle(std::chrono::milliseconds timeout);

 private:
  void run(std::stop_token stop);
  // Font thread: adds `chars` to the plan and publishes the larger atlas, if any.
  void grow(FontFallback& fallback, const std::vector<char32_t>& chars, const std::stop_token& stop);
  void publish(std::unique_ptr<ImFontAtlas> atlas, const Fonts& f);

  // GUI thread only.
  std::unique_ptr<ImFontAtlas> current_;
  Fonts fonts_;
  std::bitset<0x10000> asked_;
  bool started_ = false;

  // Shared with the font thread, under `mutex_`.
  mutable std::mutex mutex_;
  std::condition_variable_any wake_;
  std::vector<char32_t> pending_;
  bool working_ = true;  // building, or about to
  std::unique_ptr<ImFontAtlas> ready_;
  Fonts ready_fonts_;
  std::function<void()> on_ready_;

  // Font thread only.
  AtlasPlan plan_;

  std::jthread thread_;  // last: it stops first
};

}  // namespace quelvo::ui
