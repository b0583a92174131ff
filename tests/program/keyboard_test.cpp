// The keyboard as a streamer uses it on the real program under Xvfb, through XTest: quick key
// presses (each goes down and up at once, as a quick finger does) while a track plays are all
// taken, also those that come while the program stands still (stopped as a loaded machine stops
// it, so that they all arrive within one frame); and an emoji prefix edited from the keyboard is
// saved whole.
#include "program_support.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "config/config.hpp"
#include "config/toml_write.hpp"
#include "support/offline_ytdlp.hpp"
#include "support/temp_dir.hpp"

// Last: Xlib's macros (None, Bool) would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "support/x_window_tree.hpp"

namespace quelvo::testing {
namespace {

using namespace std::chrono_literals;

// Quick taps through XTest: each key goes down and up at once, never held. Two taps of one key
// need a few milliseconds between them, as any finger leaves: SDL takes a release followed
// within 2 ms by a press of the same key for the keyboard's own repeat of a held key.
constexpr auto BETWEEN_TAPS = 50ms;
class Keys {
 public:
  explicit Keys(const std::string& display) : d_(XOpenDisplay(display.c_str())) {}
  ~Keys() {
    if (d_) XCloseDisplay(d_);
  }
  Keys(const Keys&) = delete;
  Keys& operator=(const Keys&) = delete;
  bool ok() const { return d_ != nullptr; }
  bool focus_window_named(const std::string& name) {
    const Window w = find_window_named(d_, DefaultRootWindow(d_), name);
    if (!w) return false;
    XSetInputFocus(d_, w, RevertToParent, CurrentTime);
    XSync(d_, False);
    return true;
  }
  void tap(KeySym key, bool shift = false) {
    const KeyCode shift_code = XKeysymToKeycode(d_, XK_Shift_L), code = XKeysymToKeycode(d_, key);
    if (shift) XTestFakeKeyEvent(d_, shift_code, True, CurrentTime);
    XTestFakeKeyEvent(d_, code, True, CurrentTime);
    XTestFakeKeyEvent(d_, code, False, CurrentTime);
    if (shift) XTestFakeKeyEvent(d_, shift_code, False, CurrentTime);
    XSync(d_, False);
  }

 private:
  Display* d_;
};

// Where the focus frame stands on the screen: the box of the long straight lines in the text
// colour (#EFEAF5) that only the frame draws (a glyph's strokes are far shorter).
struct Box {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool operator==(const Box&) const = default;
};
std::optional<Box> focus_frame(const std::vector<std::uint8_t>& rgb) {
  constexpr int W = Xvfb::WIDTH, H = Xvfb::HEIGHT, LONG = 30;
  if (rgb.size() < static_cast<std::size_t>(W * H * 3)) return std::nullopt;
  std::optional<Box> box;
  for (int y = 0; y < H; ++y) {
    int run = 0;
    for (int x = 0; x <= W; ++x) {
      const std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * W + std::min(x, W - 1)) * 3];
      if (x < W && p[0] == 0xEF && p[1] == 0xEA && p[2] == 0xF5) {
        ++run;
        continue;
      }
      if (run >= LONG) {
        const Box line{x - run, y, x, y + 1};
        if (!box) box = line;
        box->x0 = std::min(box->x0, line.x0);
        box->y0 = std::min(box->y0, line.y0);
        box->x1 = std::max(box->x1, line.x1);
        box->y1 = std::max(box->y1, line.y1);
      }
      run = 0;
    }
  }
  return box;
}

std::string shown(const std::optional<Box>& b) {
  if (!b) return "no focus frame";
  return "focus frame " + std::to_string(b->x0) + "," + std::to_string(b->y0) + " to " + std::to_string(b->x1) + "," +
         std::to_string(b->y1);
}

// The program under its own Xvfb, with settings that name the offline yt-dlp (and `prefix`
// when given), its window shown and connected to the relay.
struct Session {
  Xvfb x;
  TempDir home, out;
  std::optional<Child> child;
  std::filesystem::path png() const { return out.path() / "screen.png"; }
  std::string why() const { return child ? explain(*child, home.path()) : std::string(); }

  void start(const OfflineYtdlp& yt, const Relay& relay, const std::string& prefix = {}) {
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    config::Config settings;
    settings.tools.ytdlp_path = yt.program();
    if (!prefix.empty()) settings.command.prefix = prefix;
    write_file(home.path() / ".config/quelvo/config.toml", config::serialize_config(settings).value());
    const int before = relay.connections();
    child.emplace(QUELVO_BIN, std::vector<std::string>{}, streamer_environment(home.path(), x.display(), "dummy"),
                  out.path());
    ASSERT_TRUE(child->wait_output("ventana visible", 60s)) << why();
    ASSERT_TRUE(wait_until([&] { return relay.connections() > before; }, 30s)) << why();
  }
  // The focus frame once two screenshots in a row agree on it (the meter and the progress bar
  // move on while a track plays), and it differs from `not_this` when given.
  std::optional<Box> settled_frame(const std::optional<std::optional<Box>>& not_this = std::nullopt) {
    std::optional<std::optional<Box>> last;
    std::optional<Box> got;
    const bool settled = wait_until(
        [&] {
          const auto shot = screenshot_rgb(x.display(), png());
          if (!shot) return false;
          const auto now = focus_frame(*shot);
          const bool same = last && *last == now && (!not_this || *not_this != now);
          last = now;
          got = now;
          return same;
        },
        60s);
    return settled ? got : std::nullopt;
  }
};

TEST(Keyboard, QuickKeyPressesWhilePlayingAreAllTaken) {
  OfflineYtdlp yt;
  FakeVideo video;
  video.duration = 300.0;  // playing for the whole test
  FakeFormat format;
  format.file = yt.make_tone("tono.m4a", 300.0);
  ASSERT_FALSE(format.file.empty()) << "ffmpeg could not make the tone";
  video.formats.push_back(format);
  yt.add("ytsearch1:prueba", video);
  auto relay = default_relay();
  ASSERT_NE(relay, nullptr) << "port 21213 stayed taken";
  Session s;
  ASSERT_NO_FATAL_FAILURE(s.start(yt, *relay));
  ASSERT_TRUE(relay->send(chat_message("!dj prueba", "ana", 1)));
  ASSERT_TRUE(s.child->wait_output("a sonar", 60s)) << s.why();
  Keys keys(s.x.display());
  ASSERT_TRUE(keys.ok());
  ASSERT_TRUE(keys.focus_window_named("Quelvo")) << "no window named Quelvo" << s.why();

  // Where the focus stands after 1 to 12 Tabs, one at a time, each seen before the next.
  constexpr int REACH = 12;
  std::vector<Box> after;
  std::optional<Box> now;
  for (int i = 1; i <= REACH; ++i) {
    keys.tap(XK_Tab);
    now = s.settled_frame(now);
    ASSERT_TRUE(now.has_value()) << "the focus frame did not move on after Tab " << i << s.why();
    after.push_back(*now);
  }
  // Back to no focus: a click beside every control (the empty queue).
  {
    Display* d = XOpenDisplay(s.x.display().c_str());
    ASSERT_NE(d, nullptr);
    XTestFakeMotionEvent(d, -1, 300, 600, CurrentTime);
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XTestFakeMotionEvent(d, -1, 1000, 690, CurrentTime);
    XSync(d, False);
    XCloseDisplay(d);
  }
  ASSERT_TRUE(wait_until([&] {
    const auto shot = screenshot_rgb(s.x.display(), s.png());
    return shot && !focus_frame(*shot);
  }, 30s)) << "the click left the focus frame" << s.why();

  // 24 quick presses half a second apart, Tab Tab Tab Shift+Tab over and over (12 on in all);
  // the program stands still for presses 9 to 16, which all reach it within one frame.
  int at = 0;
  for (int i = 1; i <= 24; ++i) {
    if (i == 9) s.child->signal(SIGSTOP);
    const bool back = i % 4 == 0;
    keys.tap(XK_Tab, back);
    at += back ? -1 : 1;
    if (i == 16) {
      std::this_thread::sleep_for(500ms);
      s.child->signal(SIGCONT);
    }
    std::this_thread::sleep_for(i < 9 || i > 16 ? 500ms : BETWEEN_TAPS);
  }
  ASSERT_EQ(at, REACH);
  // A busy machine may still be drawing its way through them: until the frame stands where 12
  // Tabs put it, and stays there.
  std::optional<Box> landed;
  const bool reached = wait_until(
      [&] {
        const auto shot = screenshot_rgb(s.x.display(), s.png());
        landed = shot ? focus_frame(*shot) : std::nullopt;
        return landed == after[REACH - 1];
      },
      60s);
  if (reached) landed = s.settled_frame();
  EXPECT_EQ(landed, std::optional<Box>(after[REACH - 1]))
      << "after 24 quick presses (12 on): " << shown(landed) << "; 12 Tabs one at a time gave "
      << shown(after[REACH - 1]) << s.why();
}

TEST(Keyboard, AnEmojiPrefixEditedAndSavedWhole) {
  OfflineYtdlp yt;
  auto relay = default_relay();
  ASSERT_NE(relay, nullptr) << "port 21213 stayed taken";
  Session s;
  ASSERT_NO_FATAL_FAILURE(s.start(yt, *relay, "🎵dj"));
  Keys keys(s.x.display());
  ASSERT_TRUE(keys.ok());
  ASSERT_TRUE(keys.focus_window_named("Quelvo")) << "no window named Quelvo" << s.why();
  // Nothing plays: Conectar (seen, so the window has the keyboard), then quickly the server
  // field, the prefix field (which takes the keyboard), its end, a letter, and Tab to leave it.
  keys.tap(XK_Tab);
  ASSERT_TRUE(s.settled_frame(std::optional<Box>()).has_value()) << "Tab showed no focus frame" << s.why();
  for (const KeySym k : {XK_Tab, XK_Tab, XK_End, XK_x, XK_Tab}) {
    std::this_thread::sleep_for(BETWEEN_TAPS);
    keys.tap(k);
  }
  // The file is written whole through a temporary one: a read sees the old text or the new.
  const auto file = s.home.path() / ".config/quelvo/config.toml";
  const bool saved = wait_until([&] { return read_file(file).find("prefix = \"🎵djx\"\n") != std::string::npos; }, 30s);
  EXPECT_TRUE(saved) << "config.toml holds:\n" << read_file(file) << s.why();
}

}  // namespace
}  // namespace quelvo::testing
