// The session ends while the yt-dlp chooser is open: a logout's SIGTERM (twice) and SIGINT, a
// terminal's SIGHUP, the X server going away. The dialog is opened as a streamer without a
// mouse does it (Shift+Tab reaches "Examinar…", Space presses it), through XTest. Each ending
// must close the dialog and run the whole shut-down: the engine's own ("cache vaciado al cerrar
// el engine"), the emptied cache and "cerrando Quelvo" as the log's last line.
#include "streamer_session.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "support/offline_ytdlp.hpp"

// Last: Xlib's macros (None, Bool) would clash with the headers above.
#include <X11/keysym.h>

#include "support/program_window.hpp"
#include "support/x_client.hpp"

namespace quelvo::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* CHOOSER_TITLE = "Elige el ejecutable de yt-dlp";

struct Rect {
  int left, top, right, bottom;
};

std::string shown(const std::optional<Rect>& r) {
  if (!r) return "no focus frame";
  return fmt::format("focus frame at ({}, {})-({}, {})", r->left, r->top, r->right, r->bottom);
}

// The focus frame: an outline in the text colour (#EFEAF5), two pixels wide. Its top and
// bottom edges are the only long runs of that colour on the screen; glyphs make short ones.
std::optional<Rect> focus_frame(const Screenshot& s) {
  constexpr int LONG_RUN = 40;
  struct Run {
    int y, x0, x1;
  };
  std::vector<Run> runs;
  for (int y = 0; y < s.height; ++y) {
    int start = -1;
    for (int x = 0; x <= s.width; ++x) {
      const std::size_t i = (static_cast<std::size_t>(y) * s.width + x) * 3;
      const bool text = x < s.width && s.rgb[i] == 0xEF && s.rgb[i + 1] == 0xEA && s.rgb[i + 2] == 0xF5;
      if (text && start < 0) start = x;
      if (!text && start >= 0) {
        if (x - start >= LONG_RUN) runs.push_back({y, start, x - 1});
        start = -1;
      }
    }
  }
  for (std::size_t a = 0; a < runs.size(); ++a)
    for (std::size_t b = runs.size(); b-- > a + 1;)
      if (runs[b].x0 == runs[a].x0 && runs[b].x1 == runs[a].x1 && runs[b].y > runs[a].y + 8)
        return Rect{runs[a].x0, runs[a].y, runs[a].x1, runs[b].y};
  return std::nullopt;
}

// The settings column: the window's right 260 of 900 points.
int settings_left(const ScreenRect& w) { return w.x + w.width * (900 - 260) / 900; }

// "Examinar…" is the last control of the settings column, and a button narrower than the
// fields above it: its frame stands in the column, less than half as wide, in the window's
// lowest quarter (where the column scrolls its last control).
bool on_examinar(const Rect& f, const ScreenRect& w) {
  const int column = settings_left(w), right = w.x + w.width;
  return f.left >= column && f.right <= right && (f.right - f.left) * 2 < right - column &&
         f.bottom >= w.y + w.height * 3 / 4;
}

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
    const auto why = [&] { return session.why(); };
    {
      XClient x(session.x().display());  // closed before the server may go
      ASSERT_TRUE(x.ok());
      ProgramWindow quelvo(x, "Quelvo");
      ASSERT_TRUE(quelvo.ok()) << "no window to press keys on" << why();
      const auto place = x.place_of(quelvo.window());
      ASSERT_TRUE(place.has_value());
      // From no focus, one Shift+Tab reaches the ring's last control, "Examinar…". A frame
      // slower than the GUI's key-repeat delay repeats a key that is down across it, and a
      // repeated Shift+Tab passes "Examinar…": one Tab comes back.
      std::optional<Rect> frame;
      for (int presses = 0;; ++presses) {
        const auto screen = quelvo.settled_screen();
        ASSERT_TRUE(screen.has_value()) << "the window never stood still" << why();
        frame = focus_frame(*screen);
        if ((frame && on_examinar(*frame, *place)) || presses == 4) break;
        const bool in_settings = frame && frame->left >= settings_left(*place);
        ASSERT_TRUE(in_settings ? quelvo.press({XK_Tab}) : quelvo.press({XK_Shift_L, XK_Tab}))
            << "the window drew no frame for a key" << why();
      }
      ASSERT_TRUE(frame && on_examinar(*frame, *place))
          << "the focus is not on \"Examinar…\": " << shown(frame) << " in a window at (" << place->x << ", "
          << place->y << ") of " << place->width << " × " << place->height << why();
      ASSERT_TRUE(quelvo.press({XK_space}, [&] { return x.window_named(CHOOSER_TITLE) != 0; }))
          << "no chooser on the display" << why();
    }

    ASSERT_NO_FATAL_FAILURE(session.end_and_check(ending, "still running with the chooser open"));
  }
}

}  // namespace
}  // namespace quelvo::testing
