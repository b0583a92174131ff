/*
 * Tests that FFmpeg and SDL log output reaches the program's log under the targets "ffmpeg" and
 * "sdl", with each library's level mapped. FFmpeg's av_log is taken from the libavutil already
 * loaded, whose loading installs the bridge; fragments are joined into whole lines per thread.
 * SDL's bridge is installed by an explicit call.
 */
#include "player/library_logs.hpp"

#include <SDL.h>

#include <latch>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "log/capture.hpp"
#include "platform/shared_library.hpp"
#include "player/ffmpeg_library.hpp"

extern "C" {
#include <libavutil/version.h>
}

namespace quelvo::player {
namespace {

using namespace std::chrono_literals;

// FFmpeg's own av_log, out of the libavutil that the loader loads (the tests do not link
// FFmpeg; the player never logs through FFmpeg itself). Loading FFmpeg installs its bridge.
using AvLog = decltype(&::av_log);
// Each failure step reports through ADD_FAILURE and returns nullptr, so callers must check it.
AvLog loaded_av_log() {
  const auto ffmpeg = ffmpeg_library();
  if (!ffmpeg) {
    ADD_FAILURE() << "FFmpeg did not load: " << ffmpeg.error();
    return nullptr;
  }
  // Opens the soname with the major version FFmpeg's headers declare, so the symbol comes from the
  // already loaded copy.
  auto avutil = platform::SharedLibrary::open("libavutil.so." + std::to_string(LIBAVUTIL_VERSION_MAJOR));
  if (!avutil) {
    ADD_FAILURE() << avutil.error();
    return nullptr;
  }
  auto address = avutil->symbol("av_log");
  if (!address) {
    ADD_FAILURE() << address.error();
    return nullptr;
  }
  return reinterpret_cast<AvLog>(*address);
}

TEST(LibraryLogs, FfmpegLinesArriveWholeWithTheirLevel) {
  const AvLog av_log = loaded_av_log();
  ASSERT_NE(av_log, nullptr);
  log::Capture logs;
  // Has no newline, so it waits and joins the next call's text into one line.
  av_log(nullptr, AV_LOG_WARNING, "Estimating duration ");
  av_log(nullptr, AV_LOG_WARNING, "from bitrate %d\n", 128);
  // An embedded newline ends one record and starts another.
  av_log(nullptr, AV_LOG_ERROR, "Invalid data\nsecond line\n");
  av_log(nullptr, AV_LOG_DEBUG, "detail\n");
  const auto warn = logs.find("Estimating duration from bitrate 128", "ffmpeg");
  ASSERT_EQ(warn.size(), 1u);
  EXPECT_EQ(warn[0].level, log::Level::Warn);
  ASSERT_EQ(logs.find("Invalid data", "ffmpeg").size(), 1u);
  EXPECT_EQ(logs.find("Invalid data", "ffmpeg")[0].level, log::Level::Error);
  EXPECT_EQ(logs.find("second line", "ffmpeg").size(), 1u);
  ASSERT_EQ(logs.find("detail", "ffmpeg").size(), 1u);
  EXPECT_EQ(logs.find("detail", "ffmpeg")[0].level, log::Level::Debug);
}

TEST(LibraryLogs, EachThreadAssemblesItsOwnLine) {
  const AvLog av_log = loaded_av_log();
  ASSERT_NE(av_log, nullptr);
  log::Capture logs;
  // The latches order the calls: a writes its first half, b writes a whole line, then a finishes
  // its own.
  std::latch started(1), other_done(1);
  std::thread a([&] {
    av_log(nullptr, AV_LOG_INFO, "primera ");
    started.count_down();
    other_done.wait();
    av_log(nullptr, AV_LOG_INFO, "mitad\n");
  });
  started.wait();
  std::thread b([&] { av_log(nullptr, AV_LOG_INFO, "otra línea\n"); });
  b.join();
  other_done.count_down();
  a.join();
  EXPECT_EQ(logs.count("primera mitad"), 1u);
  EXPECT_EQ(logs.count("otra línea"), 1u);
}

TEST(LibraryLogs, SdlRecordsGoUnderTheirOwnTarget) {
  // Called directly, since only FFmpeg's loading installs its bridge.
  install_library_log_bridges();
  log::Capture logs;
  SDL_LogWarn(SDL_LOG_CATEGORY_AUDIO, "sin dispositivo %d", 3);
  SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "falló");
  const auto w = logs.find("sin dispositivo 3", "sdl");
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0].level, log::Level::Warn);
  ASSERT_EQ(logs.find("falló", "sdl").size(), 1u);
  EXPECT_EQ(logs.find("falló", "sdl")[0].level, log::Level::Error);
}

}  // namespace
}  // namespace quelvo::player
