// The GUI shell with a real SDL window and GL context (SDL's offscreen driver over Mesa): the
// font atlas's pixels are gone once uploaded, a stream of repaint requests from another
// thread is drawn at most once per 66 ms, its last request answered by a frame, a window
// that cannot be seen draws nothing until it shows again but still wakes for the app's own
// deadline, and a font build in flight when the window closes ends before the GUI context.
#include "ui/shell/window.hpp"

#include <gtest/gtest.h>

#include <SDL.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "log/capture.hpp"
#include "text/unicode.hpp"
#include "ui/text/fonts.hpp"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace quelvo::ui {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Probe {
  std::shared_ptr<GuiWaker> waker;
  std::vector<Clock::time_point> frames;  // only the window's thread, until it has closed
  std::atomic<std::size_t> frame_count{0};
  bool pixels_after_upload = true;
  bool has_texture = false;
  // Run once in the next frame on the window's thread, with the window.
  std::mutex mutex;
  std::function<void(SDL_Window*)> in_frame;
  // Asks for a frame 66 ms after each frame, as a playing track does.
  bool keep_drawing = false;
  // Text drawn in every frame (its characters go to the font thread).
  std::string text = "fotograma";
  // While hidden: the deadline the app asks to be woken at, and when it was.
  std::optional<Clock::time_point> hidden_deadline;
  std::atomic<int> woken_hidden{0};
  std::function<void()> on_destroy;
  // Slows every frame down by this much (a loaded machine's frames), and counts the Tab presses
  // that the frames saw.
  std::atomic<int> frame_cost_ms{0};
  std::atomic<int> tabs_seen{0};
  std::atomic<int> tabs_with_repeats{0};  // and the repeats of a held Tab
};

class ProbeApp : public WindowApp {
 public:
  explicit ProbeApp(Probe& p) : p_(p) {}
  ~ProbeApp() override {
    if (p_.on_destroy) p_.on_destroy();
  }
  std::optional<Clock::time_point> hidden_deadline() const override { return p_.hidden_deadline; }
  void while_hidden() override {
    p_.hidden_deadline.reset();
    p_.woken_hidden.fetch_add(1);
  }
  void ui(Frame& frame) override {
    const ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    if (p_.frames.empty()) {
      p_.pixels_after_upload = atlas->TexPixelsAlpha8 != nullptr || atlas->TexPixelsRGBA32 != nullptr;
      p_.has_texture = atlas->TexID != ImTextureID{};
    }
    p_.frames.push_back(Clock::now());
    p_.frame_count.fetch_add(1);
    std::string text;
    {
      std::lock_guard lock(p_.mutex);
      if (p_.in_frame) std::exchange(p_.in_frame, nullptr)(SDL_GL_GetCurrentWindow());
      text = p_.text;
    }
    if (p_.keep_drawing) frame.request_repaint_after(66ms);
    if (ImGui::IsKeyPressed(ImGuiKey_Tab, false)) p_.tabs_seen.fetch_add(1);
    if (ImGui::IsKeyPressed(ImGuiKey_Tab, true)) p_.tabs_with_repeats.fetch_add(1);
    if (const int cost = p_.frame_cost_ms.load(); cost > 0) std::this_thread::sleep_for(std::chrono::milliseconds(cost));
    ImGui::Begin("probe");
    note_glyphs(text);
    ImGui::TextUnformatted(text.c_str());
    ImGui::End();
  }

 private:
  Probe& p_;
};

// Runs the shell with `body` on a thread of its own once the window exists; the window
// closes when it returns.
template <class Body>
std::expected<WindowEnd, std::string> run_with(Probe& probe, Body body,
                                               std::function<void()> in_creator = nullptr) {
  ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
  ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
  std::jthread driver;
  WindowOptions options;
  options.app_name = options.app_id = "quelvo-test";
  options.title = "prueba";
#if defined(__SANITIZE_ADDRESS__)
  // The GL driver and fontconfig keep what they allocate until the process ends (and the
  // driver is unloaded before the leak check runs), so this window is not leak-checked.
  __lsan::ScopedDisabler driver_allocations;
#endif
  auto result = run_window(options, [&](CreationContext& ctx) {
    probe.waker = ctx.waker;
    if (in_creator) in_creator();
    driver = std::jthread([&probe, body] {
      body(probe);
      SDL_Event quit{};
      quit.type = SDL_QUIT;
      SDL_PushEvent(&quit);
    });
    return std::unique_ptr<WindowApp>(std::make_unique<ProbeApp>(probe));
  });
  return result;
}

// Polls `cond` for up to `bound` (a busy machine may be slow to draw).
template <class Cond>
bool eventually(Cond cond, Clock::duration bound = 10s) {
  for (auto end = Clock::now() + bound; Clock::now() < end; std::this_thread::sleep_for(5ms))
    if (cond()) return true;
  return cond();
}

TEST(WindowShell, AtlasPixelsAreFreedOnceUploadedAndRepaintsAreCoalesced) {
  log::Capture cap;
  Probe probe;
  Clock::time_point last_request{};
  const auto shown = run_with(probe, [&](Probe& p) {
    // The first frames (start, the window's own events) are over; a busy machine may take a
    // while to draw them.
    eventually([&] { return p.frame_count.load() >= 2; });
    std::this_thread::sleep_for(200ms);
    const auto start = Clock::now();
    // 300 requests a second for one second, as a chat flood makes them.
    for (int i = 0; i < 300; ++i) {
      p.waker->request_repaint();
      std::this_thread::sleep_until(start + i * 3333us);
    }
    last_request = Clock::now();
    // The answer to the last request is a frame that starts after it, however long a busy
    // machine takes to draw it; looked at on the window's thread, which owns the frames.
    std::atomic<bool> answered{false};
    std::function<void(SDL_Window*)> look = [&](SDL_Window*) {
      if (p.frames.back() > last_request) answered = true;
      else p.in_frame = look;  // a frame begun before the request: the answer is still to come
    };
    {
      std::lock_guard lock(p.mutex);
      p.in_frame = look;
    }
    eventually([&] { return answered.load(); });
    std::lock_guard lock(p.mutex);
    p.in_frame = nullptr;
  });
  if (!shown) GTEST_SKIP() << "no offscreen GL window here: " << shown.error();

  EXPECT_TRUE(probe.has_texture);
  EXPECT_FALSE(probe.pixels_after_upload) << "the atlas's CPU pixels are still held after the upload";

  // Frames drawn while the requests came: their starts are at least 66 ms apart; the probe
  // sees them a little later, by a jitter that a busy machine can stretch, hence 40 ms here
  // (drawn for each request, they would come a few ms apart).
  std::vector<Clock::time_point> flood;
  for (auto t : probe.frames)
    if (t > last_request - 1s) flood.push_back(t);  // the flood and its answer, which ends the run
  ASSERT_FALSE(flood.empty());
  auto closest = 1h + Clock::duration{};
  for (std::size_t i = 1; i < flood.size(); ++i) closest = std::min<Clock::duration>(closest, flood[i] - flood[i - 1]);
  EXPECT_GE(closest, 40ms) << flood.size() << " frames during the flood";
  EXPECT_LE(flood.size(), 1000u / 66u + 3u);
  // The last request is answered by a frame after it.
  EXPECT_GT(flood.back(), last_request) << "no frame after the last repaint request";

  // The frames were counted in the debug log, about once a second while frames were drawn.
  const auto counted = cap.find("fotogramas", "quelvo::ui");
  ASSERT_FALSE(counted.empty());
  std::uint64_t total = 0;
  for (const auto& e : counted) {
    EXPECT_EQ(e.level, log::Level::Debug);
    ASSERT_NE(e.field("frames"), nullptr);
    ASSERT_NE(e.field("ms"), nullptr);
    EXPECT_GE(std::stoi(e.field("ms")->value), 1000);
    total += std::stoull(e.field("frames")->value);
  }
  EXPECT_LE(total, probe.frames.size());
}

TEST(WindowShell, AWindowThatCannotBeSeenDrawsNothingUntilItShowsAgain) {
  // Hidden (unmapped) through SDL; minimised as the window manager reports it.
  struct Case {
    const char* name;
    std::function<void(SDL_Window*)> away, back;
  };
  const auto window_event = [](SDL_Window* w, Uint8 what) {
    SDL_Event ev{};
    ev.type = SDL_WINDOWEVENT;
    ev.window.event = what;
    ev.window.windowID = SDL_GetWindowID(w);
    SDL_PushEvent(&ev);
  };
  const Case cases[] = {
      {"hidden", [](SDL_Window* w) { SDL_HideWindow(w); }, [](SDL_Window* w) { SDL_ShowWindow(w); }},
      {"minimised", [&](SDL_Window* w) { window_event(w, SDL_WINDOWEVENT_MINIMIZED); },
       [&](SDL_Window* w) { window_event(w, SDL_WINDOWEVENT_RESTORED); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Probe probe;
    probe.keep_drawing = true;
    std::size_t at_away = 0, after_wait = 0;
    bool went_away = false, came_back = false;
    const auto shown = run_with(probe, [&](Probe& p) {
      std::this_thread::sleep_for(200ms);
      std::atomic<bool> done{false};
      SDL_Window* window = nullptr;
      {
        std::lock_guard lock(p.mutex);
        p.in_frame = [&](SDL_Window* w) {
          window = w;
          c.away(w);
          done = true;
        };
      }
      p.waker->request_repaint();
      went_away = eventually([&] { return done.load(); });
      if (!went_away) return;
      // The event of going away was queued inside that frame, so it is handled before any
      // frame after it: the count from here on must not move.
      at_away = p.frame_count.load();
      // Half a second of engine updates while the window is away.
      for (int i = 0; i < 25; ++i) {
        p.waker->request_repaint();
        std::this_thread::sleep_for(20ms);
      }
      after_wait = p.frame_count.load();
      c.back(window);
      came_back = eventually([&] { return p.frame_count.load() > after_wait; });
    });
    if (!shown) GTEST_SKIP() << "no offscreen GL window here: " << shown.error();
    ASSERT_TRUE(went_away);
    EXPECT_EQ(after_wait, at_away) << "frames drawn while the window could not be seen";
    EXPECT_TRUE(came_back) << "no frame after the window showed again";
  }
}

TEST(WindowShell, AHiddenWindowStillWakesForTheAppsDeadline) {
  Probe probe;
  bool hid = false;
  int woken = 0;
  std::size_t frames_hidden = 0;
  const auto shown = run_with(probe, [&](Probe& p) {
    std::atomic<bool> done{false};
    {
      std::lock_guard lock(p.mutex);
      p.in_frame = [&](SDL_Window* w) {
        SDL_HideWindow(w);
        // The last thing the frame does: the deadline of work that must not wait for a frame.
        p.hidden_deadline = Clock::now() + 300ms;
        done = true;
      };
    }
    p.waker->request_repaint();
    hid = eventually([&] { return done.load(); });
    if (!hid) return;
    const std::size_t at_hide = p.frame_count.load();
    eventually([&] { return p.woken_hidden.load() > 0; });
    woken = p.woken_hidden.load();
    frames_hidden = p.frame_count.load() - at_hide;
  });
  if (!shown) GTEST_SKIP() << "no offscreen GL window here: " << shown.error();
  ASSERT_TRUE(hid);
  EXPECT_EQ(woken, 1) << "the hidden window did not wake for the deadline";
  EXPECT_EQ(frames_hidden, 0u) << "frames drawn while hidden";
}

// What SDL hands the window for a key of the keyboard going down (a repeat when `repeat`) or up.
void push_key(SDL_Keycode key, bool down, bool repeat = false) {
  SDL_Event ev{};
  ev.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  ev.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  ev.key.repeat = repeat ? 1 : 0;
  ev.key.keysym.sym = key;
  ev.key.keysym.scancode = SDL_GetScancodeFromKey(key);
  SDL_PushEvent(&ev);
}

TEST(WindowShell, EveryKeyPressIsTakenAlsoWithinOneFrameAndDuringSlowFrames) {
  Probe probe;
  probe.frame_cost_ms = 80;  // each frame takes 80 ms, as a loaded machine's do
  constexpr int AT_ONCE = 10, APART = 15;
  int seen = 0;
  const auto shown = run_with(probe, [&](Probe& p) {
    eventually([&] { return p.frame_count.load() >= 2; });
    // Presses that go down and up before a frame could see them: all at once, then 20 ms apart
    // (four of them within each slow frame).
    for (int i = 0; i < AT_ONCE; ++i) {
      push_key(SDLK_TAB, true);
      push_key(SDLK_TAB, false);
    }
    for (int i = 0; i < APART; ++i) {
      push_key(SDLK_TAB, true);
      push_key(SDLK_TAB, false);
      std::this_thread::sleep_for(20ms);
    }
    // Each press and each release takes a frame of its own: about 4 s here, more on a busy machine.
    eventually([&] { return p.tabs_seen.load() >= AT_ONCE + APART; }, 120s);
    // Any press seen twice would show within a few more frames.
    const auto frames = p.frame_count.load();
    p.waker->request_repaint();
    eventually([&] { return p.frame_count.load() > frames + 2; });
    seen = p.tabs_seen.load();
  });
  if (!shown) GTEST_SKIP() << "no offscreen GL window here: " << shown.error();
  EXPECT_EQ(seen, AT_ONCE + APART) << "Tab presses seen by the frames, of " << AT_ONCE + APART;
}

TEST(WindowShell, AHeldKeyRepeats) {
  Probe probe;
  int seen = 0;
  const auto shown = run_with(probe, [&](Probe& p) {
    eventually([&] { return p.frame_count.load() >= 2; });
    // Held, with the repeats the keyboard sends while a key is down, until ImGui repeats it
    // (after its delay of 0.275 s, every 0.05 s): the frames measure how long it is held, so a
    // busy machine's slow frames make that later.
    push_key(SDLK_TAB, true);
    eventually([&] { return p.tabs_with_repeats.load() >= 1; }, 60s);
    eventually(
        [&] {
          push_key(SDLK_TAB, true, true);
          std::this_thread::sleep_for(40ms);
          return p.tabs_with_repeats.load() >= 3;
        },
        60s);
    push_key(SDLK_TAB, false);
    const auto frames = p.frame_count.load();
    eventually([&] { return p.frame_count.load() > frames + 1; });
    seen = p.tabs_with_repeats.load();
  });
  if (!shown) GTEST_SKIP() << "no offscreen GL window here: " << shown.error();
  EXPECT_GE(seen, 3) << "a key held for up to a minute did not repeat";
}

// Allocations of ImGui's functions on the font thread after the GUI context began to go: with
// the context gone, they write its allocation counter in freed memory.
// Counts what the font thread asks of ImGui's allocator: the font thread works in buffers of its
// own, so that a build still running when the window closes cannot touch the GUI context.
struct FontThreadAllocations {
  static inline std::atomic<bool> watching{false}, context_gone{false};
  static inline std::atomic<int> on_thread{0}, after_context{0};

  static bool on_font_thread() {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return std::strcmp(name, "quelvo-fonts") == 0;
  }
  static void count() {
    if (!watching || !on_font_thread()) return;
    on_thread.fetch_add(1);
    if (context_gone) after_context.fetch_add(1);
  }
  static void* alloc(std::size_t n, void*) {
    count();
    return std::malloc(n);
  }
  static void free(void* p, void*) {
    if (p) count();
    std::free(p);
  }
};

// Two thousand characters no starting atlas holds, so the build they ask for is still running
// when the window closes right after.
std::string many_han_and_hangul() {
  std::string text;
  for (char32_t c = 0x4E00; c < 0x4E00 + 1200; ++c) text::append_utf8(text, c);
  for (char32_t c = 0xAC00; c < 0xAC00 + 800; ++c) text::append_utf8(text, c);
  return text;
}

TEST(WindowShell, AFontBuildInFlightAtCloseNeverTouchesTheGuiContext) {
  using A = FontThreadAllocations;
  ImGui::SetAllocatorFunctions(A::alloc, A::free, nullptr);
  Probe probe;
  const auto shown = run_with(
      probe,
      [&](Probe& p) {
        eventually([&] { return p.frame_count.load() >= 1; });
        A::watching = true;
        const auto drawn = p.frame_count.load();
        {
          std::lock_guard lock(p.mutex);
          p.text = many_han_and_hangul();
        }
        p.waker->request_repaint();
        eventually([&] { return p.frame_count.load() > drawn; });  // the frame asked for the glyphs
      },
      [] {
        ImGuiContextHook hook;
        hook.Type = ImGuiContextHookType_Shutdown;
        hook.Callback = [](ImGuiContext*, ImGuiContextHook*) { A::context_gone = true; };
        ImGui::AddContextHook(ImGui::GetCurrentContext(), &hook);
      });
  A::watching = false;
  if (!shown) GTEST_SKIP() << "no offscreen GL window here: " << shown.error();
  EXPECT_TRUE(A::context_gone.load());
  EXPECT_EQ(A::on_thread.load(), 0) << "the font thread used ImGui's allocator";
  EXPECT_EQ(A::after_context.load(), 0) << "the font thread used ImGui's allocator after the GUI context went";
}

}  // namespace
}  // namespace quelvo::ui
