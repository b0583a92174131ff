#include "player/library_logs.hpp"

#include <SDL.h>

#include <latch>
#include <thread>

#include <gtest/gtest.h>

#include "log/capture.hpp"

extern "C" {
#include <libavutil/log.h>
}

namespace quelvo::player {
namespace {

using namespace std::chrono_literals;

TEST(LibraryLogs, FfmpegLinesArriveWholeWithTheirLevel) {
  install_library_log_bridges();
  log::Capture logs;
  av_log(nullptr, AV_LOG_WARNING, "Estimating duration ");
  av_log(nullptr, AV_LOG_WARNING, "from bitrate %d\n", 128);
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
  install_library_log_bridges();
  log::Capture logs;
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
