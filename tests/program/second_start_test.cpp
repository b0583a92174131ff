// A second start with the same settings folder, as a double click on the launcher in the middle
// of a stream makes it: it must find the first Quelvo and touch nothing of it (no cache
// emptied, no settings saved, no connection to the relay), tell the streamer why, and bring the
// first window back to the front.
#include "streamer_session.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

#include "support/offline_ytdlp.hpp"
#include "support/temp_dir.hpp"
#include "support/x_window_tree.hpp"  // Xlib last

namespace quelvo::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

int map_state(Display* d, Window w) {
  XWindowAttributes a{};
  return XGetWindowAttributes(d, w, &a) != 0 ? a.map_state : -1;
}

TEST(SecondStart, FindsTheFirstOneTouchesNothingOfItAndShowsItsWindow) {
  OfflineYtdlp yt;
  ASSERT_TRUE(answer_prueba_with_a_tone(yt)) << "ffmpeg could not make the tone";
  auto relay = default_relay();
  ASSERT_NE(relay, nullptr) << "port 21213 stayed taken";
  StreamerSession first;
  ASSERT_NO_FATAL_FAILURE(first.start(yt, *relay));
  const auto why = [&] { return first.why(); };
  ASSERT_TRUE(relay->send(chat_message("!dj prueba", "ana", 1)));
  ASSERT_TRUE(first.child().wait_output("a sonar", 60s)) << why();
  const auto cached = names_in(first.cache());
  ASSERT_FALSE(cached.empty()) << why();
  const fs::path settings = first.home() / ".config/quelvo/config.toml";
  const std::string settings_text = read_file(settings);
  const auto settings_time = fs::last_write_time(settings);
  const int connections = relay->connections();

  // The first window hidden, as a minimised one is where no window manager runs.
  Display* d = XOpenDisplay(first.x().display().c_str());
  ASSERT_NE(d, nullptr);
  const Window window = find_window_named(d, DefaultRootWindow(d), "Quelvo");
  ASSERT_NE(window, 0u) << why();
  XUnmapWindow(d, window);
  XSync(d, False);
  ASSERT_TRUE(wait_until([&] { return map_state(d, window) == IsUnmapped; }, 10s));

  TempDir out;
  Child second(QUELVO_BIN, {}, streamer_environment(first.home(), first.x().display(), "dummy"), out.path());
  const auto why_second = [&] { return "\nthe second start:" + explain(second, first.home()); };
  // Its error box waits for the streamer: what it said is on standard error by then.
  ASSERT_TRUE(second.wait_output("Quelvo ya está abierto", 60s)) << why_second();
  EXPECT_EQ(second.err().rfind("Error: Quelvo ya está abierto.", 0), 0u) << why_second();
  EXPECT_TRUE(wait_until([&] { return map_state(d, window) == IsViewable; }, 10s))
      << "the first window was not brought back" << why_second();
  XCloseDisplay(d);
  // Closes the box, once GTK (slow to load on a busy machine) has shown it.
  second.signal(SIGTERM);
  const auto status = second.wait(120s);
  ASSERT_TRUE(status.has_value()) << "the second start did not end" << why_second();
  EXPECT_EQ(*status, 1) << why_second();
  const std::string log = read_file(first.home() / ".config/quelvo/logs/quelvo.log");
  EXPECT_NE(log.find("Quelvo ya está abierto"), std::string::npos) << why_second();

  EXPECT_EQ(names_in(first.cache()), cached) << why_second();
  EXPECT_EQ(read_file(settings), settings_text);
  EXPECT_EQ(fs::last_write_time(settings), settings_time);
  EXPECT_EQ(relay->connections(), connections) << "the second start connected to the relay" << why_second();
  EXPECT_EQ(log.find("cache de audio vaciado al arrancar"), std::string::npos) << why_second();

  // The first one plays on and ends as it always does.
  const Ending sigterm{"SIGTERM", [](Child& c, Xvfb&) { c.signal(SIGTERM); }, 0};
  ASSERT_NO_FATAL_FAILURE(first.end_and_check(sigterm, "the first one is still running"));
}

}  // namespace
}  // namespace quelvo::testing
