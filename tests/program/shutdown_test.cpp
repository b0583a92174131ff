// Start-up and shut-down as a whole, many times over: the real binary under Xvfb, with no
// usable audio device and with SDL's dummy driver, each start stopped by SIGTERM at a random
// moment shortly after it began, and once while a font lookup of the start hangs. Every run
// must end by itself with status 0, the engine stopped, the closing log and an empty cache;
// none may crash, hang or be ended by the signal.
#include "program_support.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <random>
#include <thread>

#include "config/config.hpp"
#include "config/toml_write.hpp"
#include "support/child_process.hpp"
#include "support/offline_ytdlp.hpp"
#include "support/temp_dir.hpp"

namespace quelvo::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

struct StoppedStart {
  std::string driver;
  std::chrono::milliseconds delay{0};  // after "arrancando Quelvo" reached the log
  TempDir home, out;
  std::string failure;                 // empty when the run was clean
};

// These starts need no relay: pointed at a port where nothing listens, they never reach the
// relay of a program test that may be running beside them on the default address.
void write_settings_without_relay(const std::filesystem::path& home, const std::string& ytdlp = {}) {
  config::Config config;
  config.chat.ws_url = "ws://127.0.0.1:9/";
  config.tools.ytdlp_path = ytdlp;
  write_file(home / ".config/quelvo/config.toml", config::serialize_config(config).value());
}

// What was wrong with the end of a program just sent SIGTERM; empty when it was clean.
std::string unclean_stop(Child& child, const std::filesystem::path& home) {
  // The engine may take up to 5 s to stop; the rest is slack for a busy machine.
  const auto status = child.wait(40s);
  if (!status) return "still running after SIGTERM";
  if (*status != 0) return "exit status " + std::to_string(*status);
  if (child.out().find("cerrando Quelvo") == std::string::npos) return "no closing log";
  if (child.out().find("el engine no cerró a tiempo") != std::string::npos) return "the engine was left running";
  const auto cache = home / ".local/share/quelvo/cache";
  if (!std::filesystem::is_directory(cache) || !std::filesystem::is_empty(cache)) return "cache not emptied";
  return {};
}

void stop_and_check(StoppedStart& run, const std::string& display, const std::string& path) {
  write_settings_without_relay(run.home.path());
  Child child(QUELVO_BIN, {}, streamer_environment(run.home.path(), display, run.driver, {{"PATH", path}}),
              run.out.path());
  const auto fail = [&](const std::string& what) {
    run.failure = what + " (driver " + run.driver + ", SIGTERM " + std::to_string(run.delay.count()) +
                  " ms after the first log line)" + explain(child, run.home.path());
  };
  if (!child.wait_output("arrancando Quelvo", 60s)) return fail("did not start");
  std::this_thread::sleep_for(run.delay);
  child.signal(SIGTERM);
  if (const std::string wrong = unclean_stop(child, run.home.path()); !wrong.empty()) return fail(wrong);
}

TEST(Shutdown, ManyStartsStoppedBySigtermAtRandomMomentsAllShutDownCleanly) {
  Xvfb x;
  ASSERT_TRUE(x.ok()) << "Xvfb did not start";
  OfflineYtdlp yt;
  const char* env_path = std::getenv("PATH");
  const std::string path = yt.dir().string() + ":" + (env_path ? env_path : "/usr/bin:/bin");

  constexpr int STARTS = 24;
  constexpr int AT_ONCE = 4;
  const unsigned seed = std::random_device{}();
  std::mt19937 rng(seed);
  // A third of the stops come in the first 100 ms, before the window is up, where a signal's
  // default action used to end the program; the rest spread over the window's first second.
  std::uniform_int_distribution<int> early_ms(0, 100), late_ms(0, 1200);
  std::vector<std::unique_ptr<StoppedStart>> runs;
  for (int i = 0; i < STARTS; ++i) {
    auto r = std::make_unique<StoppedStart>();
    r->driver = i % 2 == 0 ? "nosuchdriver" : "dummy";
    r->delay = std::chrono::milliseconds(i % 3 == 0 ? early_ms(rng) : late_ms(rng));
    runs.push_back(std::move(r));
  }
  for (int first = 0; first < STARTS; first += AT_ONCE) {
    std::vector<std::thread> batch;
    for (int i = first; i < std::min(STARTS, first + AT_ONCE); ++i)
      batch.emplace_back([&, i] { stop_and_check(*runs[i], x.display(), path); });
    for (auto& t : batch) t.join();
  }
  int failed = 0;
  for (const auto& r : runs)
    if (!r->failure.empty()) {
      ++failed;
      ADD_FAILURE() << r->failure;
    }
  EXPECT_EQ(failed, 0) << "random seed " << seed;
}

// A stop while the window cannot open yet (its X server paused, as a badly loaded machine holds
// it back) and the start-up check waits on a yt-dlp that never answers its "--version": the
// check ends at once, and so does everything its yt-dlp started, well inside the check's 30 s
// limit; once the window can open, the program ends as after any stop.
TEST(Shutdown, AStopDuringTheYtdlpCheckEndsTheCheckAtOnceWhileTheWindowIsNotUpYet) {
  for (const int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig == SIGTERM ? "SIGTERM" : "SIGINT");
    Xvfb x;
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    TempDir home, out, pids;
    const fs::path ytdlp = pids / "yt-dlp";
    write_file(ytdlp, "#!/bin/sh\nsleep 1000 & echo $! > '" + (pids / "child").string() + "'\n" +
                          "echo $$ > '" + (pids / "run").string() + "'\nexec sleep 1000\n");
    fs::permissions(ytdlp, fs::perms::owner_all);
    config::Config config;
    config.chat.ws_url = "ws://127.0.0.1:9/";  // no relay needed (see stop_and_check)
    config.tools.ytdlp_path = ytdlp.string();
    write_file(home / ".config/quelvo/config.toml", config::serialize_config(config).value());
    x.pause();
    // SDL's X11 driver by name: with its own choice it could give up on a server that is slow
    // to answer and open no window at all.
    Child child(QUELVO_BIN, {}, streamer_environment(home.path(), x.display(), "dummy", {{"SDL_VIDEODRIVER", "x11"}}),
                out.path());
    const auto why = [&] { return explain(child, home.path()); };
    const auto started = [&] { return read_pid(pids / "run") > 0 && read_pid(pids / "child") > 0; };
    if (!wait_until(started, 60s)) {
      x.resume();
      FAIL() << "the check's yt-dlp did not start" << why();
    }

    child.signal(sig);
    bool all_gone = true;
    for (const char* name : {"run", "child"}) {
      const pid_t pid = read_pid(pids / name);
      const bool gone = wait_until([&] { return process_gone(pid); }, 20s);
      if (!gone) ::kill(pid, SIGKILL);
      all_gone = all_gone && gone;
      EXPECT_TRUE(gone) << "the check's " << name << " (pid " << pid << ") outlived the stop by 20 s";
    }
    x.resume();
    const auto status = child.wait(60s);
    ASSERT_TRUE(status.has_value()) << "still running after the stop" << why();
    EXPECT_EQ(*status, 0) << why();
    EXPECT_NE(child.out().find("cerrando Quelvo"), std::string::npos) << "no closing log" << why();
    EXPECT_EQ(child.out().find("el engine no cerró a tiempo"), std::string::npos) << why();
    if (!all_gone) ADD_FAILURE() << why();
  }
}

// The font lookup of the start hangs (fontconfig reads a configuration file that is a FIFO
// nobody writes to) while the window is already on the display and waits for its fonts: a
// close signal still ends the program cleanly, and well before the test's bound.
TEST(Shutdown, ACloseSignalEndsAStartWhoseFontLookupHangs) {
  Xvfb x;
  ASSERT_TRUE(x.ok()) << "Xvfb did not start";
  OfflineYtdlp yt;
  TempDir home, out, fonts;
  write_settings_without_relay(home.path(), yt.program());
  const auto fifo = fonts.path() / "fonts.conf";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  Child child(QUELVO_BIN, {},
              streamer_environment(home.path(), x.display(), "dummy", {{"FONTCONFIG_FILE", fifo.string()}}),
              out.path());
  const auto why = [&] { return explain(child, home.path()); };
  ASSERT_TRUE(wait_until([&] { return x_window_named(x.display(), "Quelvo"); }, 60s)) << "no window" << why();
  EXPECT_EQ(child.out().find("ventana visible"), std::string::npos) << "the fonts did not hang" << why();
  child.signal(SIGTERM);
  const std::string wrong = unclean_stop(child, home.path());
  EXPECT_EQ(wrong, "") << why();
  EXPECT_NE(child.out().find("señal de cierre recibida"), std::string::npos) << why();
  EXPECT_NE(child.out().find("cache vaciado al cerrar el engine"), std::string::npos) << why();
}

}  // namespace
}  // namespace quelvo::testing
