// The session ends while the yt-dlp chooser is open: a logout's SIGTERM (twice) and SIGINT, a
// terminal's SIGHUP, the X server going away. The dialog is opened as a streamer without a
// mouse does it (Shift+Tab reaches "Examinar…", Space presses it), through XTest. Each ending
// must close the dialog and run the whole shut-down: the engine's own ("cache vaciado al cerrar
// el engine"), the emptied cache and "cerrando Quelvo" as the log's last line.
#include "streamer_session.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>

#include "support/offline_ytdlp.hpp"

// Last: Xlib's macros (None, Bool) would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "support/x_window_tree.hpp"

namespace quelvo::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* CHOOSER_TITLE = "Elige el ejecutable de yt-dlp";

// Screenshots until two in a row are the same: the window has drawn what it had to.
std::optional<std::vector<std::uint8_t>> still_screen(const std::string& display, const std::filesystem::path& png) {
  std::optional<std::vector<std::uint8_t>> last, shot;
  const bool still = wait_until(
      [&] {
        last = std::move(shot);
        shot = screenshot_rgb(display, png);
        return shot && last && *shot == *last;
      },
      30s);
  return still ? shot : std::nullopt;
}

// Keys through XTest, pressed together and released at once as a quick finger does (never held
// while waiting: the window would repeat them), then `seen` waited for.
class Keyboard {
 public:
  explicit Keyboard(const std::string& display) : d_(XOpenDisplay(display.c_str())) {}
  ~Keyboard() {
    if (d_) XCloseDisplay(d_);
  }
  bool ok() const { return d_ != nullptr; }
  void focus_window_named(const std::string& name) {
    if (const Window w = find_window_named(d_, DefaultRootWindow(d_), name)) {
      XSetInputFocus(d_, w, RevertToParent, CurrentTime);
      XSync(d_, False);
    }
  }
  bool tap(std::initializer_list<KeySym> keys, const std::function<bool()>& seen) {
    for (KeySym k : keys) XTestFakeKeyEvent(d_, XKeysymToKeycode(d_, k), True, CurrentTime);
    for (auto k = std::rbegin(keys); k != std::rend(keys); ++k)
      XTestFakeKeyEvent(d_, XKeysymToKeycode(d_, *k), False, CurrentTime);
    XSync(d_, False);
    return wait_until(seen, 30s);
  }

 private:
  Display* d_;
};

TEST(OpenDialog, CloseSignalsAndALostDisplayEndTheChooserAndShutDownCleanly) {
  OfflineYtdlp yt;
  auto relay = default_relay();
  ASSERT_NE(relay, nullptr) << "port 21213 stayed taken";
  const Ending endings[] = {
      {"SIGTERM twice, then SIGINT", [](Child& c, Xvfb&) {
         c.signal(SIGTERM);
         c.signal(SIGTERM);
         c.signal(SIGINT);
       }, 0},
      {"SIGHUP", [](Child& c, Xvfb&) { c.signal(SIGHUP); }, 0},
      {"X server killed", [](Child&, Xvfb& x) { x.kill(); }, 1},
  };
  for (const auto& ending : endings) {
    SCOPED_TRACE(ending.name);
    StreamerSession session;
    ASSERT_NO_FATAL_FAILURE(session.start(yt, *relay));
    // Connected, the window has nothing more to draw until a key comes.
    Xvfb& x = session.x();
    const auto why = [&] { return session.why(); };
    const auto png = session.out().path() / "screen.png";
    const auto idle = still_screen(x.display(), png);
    ASSERT_TRUE(idle.has_value()) << "the screen never stood still" << why();

    {
      Keyboard keys(x.display());  // closed before the server may go
      ASSERT_TRUE(keys.ok());
      keys.focus_window_named("Quelvo");
      ASSERT_TRUE(keys.tap({XK_Shift_L, XK_Tab}, [&] {
        const auto now = screenshot_rgb(x.display(), png);
        return now && *now != *idle;
      })) << "Shift+Tab drew no focus frame" << why();
      ASSERT_TRUE(keys.tap({XK_space}, [&] { return x_window_named(x.display(), CHOOSER_TITLE); }))
          << "no chooser on the display" << why();
    }

    ASSERT_NO_FATAL_FAILURE(session.end_and_check(ending, "still running with the chooser open"));
  }
}

}  // namespace
}  // namespace quelvo::testing
