// The start-up check of yt-dlp with the real parts: a stand-in yt-dlp that never answers, run on
// a runtime of two threads, while the window asks the engine to close.
#include "engine/engine.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include <boost/asio/thread_pool.hpp>

#include "engine_fixture.hpp"
#include "log/capture.hpp"
#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

namespace quelvo::engine::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using quelvo::testing::process_gone;
using quelvo::testing::read_pid;
using quelvo::testing::TempDir;

enum class Close { Shutdown, SendersGone };

class YtdlpCheckWhileClosing : public ::testing::TestWithParam<Close> {};

TEST_P(YtdlpCheckWhileClosing, KillsTheCheckAndClosesAtOnce) {
  TempDir dir;
  const auto prog = dir / "yt-dlp";
  quelvo::testing::write_file(prog, "#!/bin/sh\nsleep 1000 &\necho $! > " + (dir / "grandchild").string() +
                                        "\necho $$ > " + (dir / "child").string() + "\nwait\n");
  fs::permissions(prog, fs::perms::owner_all);
  const auto cache = dir / "cache";
  quelvo::testing::write_file(cache / "old.m4a", "left from before");

  auto config = EngineFixture::test_config();
  config.tools.ytdlp_path = prog.string();
  boost::asio::thread_pool runtime(2);
  EnginePorts ports = live_ports(runtime.get_executor());
  ports.start_audio = nullptr;
  int chats = 0;
  ports.start_chat = [&chats](url::Url, sync::Sender<chat::ChatMsg>) -> std::unique_ptr<ChatTask> {
    ++chats;
    return nullptr;
  };
  auto shared = std::make_shared<SharedStateCell>(config.player.volume);
  auto [tx, rx] = sync::channel<EngineCommand>();
  std::optional<sync::Sender<EngineCommand>> sender(std::move(tx));
  sender->send(EngineCommand(EngineCommand::Pause{}));  // queued before: left for the loop

  log::Capture capture;
  std::atomic<bool> returned{false};
  std::chrono::steady_clock::time_point returned_at;
  std::thread engine([&, rx = std::move(rx)]() mutable {
    Engine::run(config, cache, shared, std::move(rx), RepaintCallback([] {}), ports);
    returned_at = std::chrono::steady_clock::now();
    returned = true;
  });

  const bool started = quelvo::testing::wait_until(
      [&] { return read_pid(dir / "child") > 0 && read_pid(dir / "grandchild") > 0; }, 30s);
  const auto asked_at = std::chrono::steady_clock::now();
  if (GetParam() == Close::Shutdown)
    sender->send(EngineCommand(EngineCommand::Shutdown{}));
  else
    sender.reset();
  // The engine's own limit would be two runs of 30 s.
  const bool closed = quelvo::testing::wait_until([&] { return returned.load(); }, 25s);
  // Lets the engine go on to its end; never a group of 0 or less, which would be this one.
  if (const pid_t child = read_pid(dir / "child"); !closed && child > 0) ::kill(-child, SIGKILL);
  engine.join();
  ASSERT_TRUE(started) << "the stand-in yt-dlp never started";
  ASSERT_TRUE(closed) << "the engine did not close while yt-dlp was being checked";
  // Below the 30 s of the check's own limit, with room for a busy machine.
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(returned_at - asked_at);
  EXPECT_LT(took, 20s) << "closing took " << took.count() << " ms";

  for (const char* name : {"child", "grandchild"}) {
    const pid_t pid = read_pid(dir / name);
    EXPECT_TRUE(quelvo::testing::wait_until([&] { return process_gone(pid); }, 30s)) << name << " still runs";
  }
  EXPECT_TRUE(fs::is_empty(cache));
  EXPECT_EQ(chats, 0);  // closing, not starting: the chat was never connected
  EXPECT_EQ(capture.count("yt-dlp no está disponible"), 0u);
  EXPECT_EQ(capture.count("yt-dlp no contestó a la primera; se reintenta"), 0u);
}

INSTANTIATE_TEST_SUITE_P(Engine, YtdlpCheckWhileClosing, ::testing::Values(Close::Shutdown, Close::SendersGone));

}  // namespace
}  // namespace quelvo::engine::testing
