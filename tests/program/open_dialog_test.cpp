// The session ends while the yt-dlp chooser is open: a logout's SIGTERM (twice) and SIGINT, a
// terminal's SIGHUP, the X server going away. The dialog is opened as a streamer without a
// mouse does it (Shift+Tab reaches "Examinar…", Space presses it), through XTest. Each ending
// must close the dialog and run the whole shut-down: the engine's own ("cache vaciado al cerrar
// el engine"), the emptied cache and "cerrando Quelvo" as the log's last line.
#include "program_support.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>

#include "support/offline_ytdlp.hpp"
#include "support/temp_dir.hpp"

// Last: Xlib's macros (None, Bool) would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace quelvo::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* CHOOSER_TITLE = "Elige el ejecutable de yt-dlp";

std::string last_line(const std::string& text) {
  const auto end = text.find_last_not_of('\n');
  if (end == std::string::npos) return {};
  const auto before = text.rfind('\n', end);
  const auto start = before == std::string::npos ? 0 : before + 1;
  return text.substr(start, end + 1 - start);
}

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

// Keys through XTest, held until `seen` says the program took them: ImGui 1.86 loses a key
// that goes down and up within one frame, and a busy machine may draw late.
class Keyboard {
 public:
  explicit Keyboard(const std::string& display) : d_(XOpenDisplay(display.c_str())) {}
  ~Keyboard() {
    if (d_) XCloseDisplay(d_);
  }
  bool ok() const { return d_ != nullptr; }
  void focus_window_named(const std::string& name) {
    if (const Window w = find(DefaultRootWindow(d_), name)) {
      XSetInputFocus(d_, w, RevertToParent, CurrentTime);
      XSync(d_, False);
    }
  }
  bool hold(std::initializer_list<KeySym> keys, const std::function<bool()>& seen) {
    for (KeySym k : keys) XTestFakeKeyEvent(d_, XKeysymToKeycode(d_, k), True, CurrentTime);
    XSync(d_, False);
    const bool took = wait_until(seen, 30s);
    for (auto k = std::rbegin(keys); k != std::rend(keys); ++k)
      XTestFakeKeyEvent(d_, XKeysymToKeycode(d_, *k), False, CurrentTime);
    XSync(d_, False);
    return took;
  }

 private:
  Window find(Window w, const std::string& name) {
    char* got = nullptr;
    if (XFetchName(d_, w, &got) && got) {
      const bool same = name == got;
      XFree(got);
      if (same) return w;
    }
    Window parent = 0, root = 0;
    Window* children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(d_, w, &root, &parent, &children, &n)) return 0;
    Window found = 0;
    for (unsigned int i = 0; i < n && !found; ++i) found = find(children[i], name);
    if (children) XFree(children);
    return found;
  }
  Display* d_;
};

struct Ending {
  const char* name;
  std::function<void(Child&, Xvfb&)> end;
  int status;  // 0 for a stop by signal, like the close button; 1 once the display is gone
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
    Xvfb x;
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    TempDir home, out;
    name_offline_ytdlp(home.path(), yt);
    const int connected_before = relay->connections();
    Child child(QUELVO_BIN, {}, streamer_environment(home.path(), x.display(), "dummy"), out.path());
    const auto why = [&] { return explain(child, home.path()); };
    ASSERT_TRUE(child.wait_output("ventana visible", 60s)) << why();
    // Connected, the window has nothing more to draw until a key comes.
    ASSERT_TRUE(wait_until([&] { return relay->connections() > connected_before; }, 30s)) << why();
    const auto png = out.path() / "screen.png";
    const auto idle = still_screen(x.display(), png);
    ASSERT_TRUE(idle.has_value()) << "the screen never stood still" << why();

    {
      Keyboard keys(x.display());  // closed before the server may go
      ASSERT_TRUE(keys.ok());
      keys.focus_window_named("Quelvo");
      ASSERT_TRUE(keys.hold({XK_Shift_L, XK_Tab}, [&] {
        const auto now = screenshot_rgb(x.display(), png);
        return now && *now != *idle;
      })) << "Shift+Tab drew no focus frame" << why();
      ASSERT_TRUE(keys.hold({XK_space}, [&] { return x_window_named(x.display(), CHOOSER_TITLE); }))
          << "no chooser on the display" << why();
    }

    ending.end(child, x);
    // The engine may take up to 5 s to stop; the rest is slack for a busy machine.
    const auto status = child.wait(40s);
    ASSERT_TRUE(status.has_value()) << "still running with the chooser open" << why();
    EXPECT_EQ(*status, ending.status) << why();
    const std::string log = child.out();
    EXPECT_NE(log.find("cache vaciado al cerrar el engine"), std::string::npos) << "the engine was not shut down" << why();
    EXPECT_TRUE(last_line(log).ends_with("cerrando Quelvo")) << why();
    const auto cache = home.path() / ".local/share/quelvo/cache";
    EXPECT_TRUE(std::filesystem::is_directory(cache) && std::filesystem::is_empty(cache)) << why();
  }
}

}  // namespace
}  // namespace quelvo::testing
