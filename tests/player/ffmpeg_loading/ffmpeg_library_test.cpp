#include "player/ffmpeg_library.hpp"

#include <link.h>

#include <cstring>
#include <expected>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace quelvo::player {
namespace {

// The libraries the process has loaded, one a line (for a failure's message too).
std::string loaded_libraries() {
  std::string names;
  ::dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* out) {
        if (info->dlpi_name && *info->dlpi_name) *static_cast<std::string*>(out) += std::string(info->dlpi_name) + '\n';
        return 0;
      },
      &names);
  return names;
}

bool loaded(const char* soname_prefix) { return loaded_libraries().find(soname_prefix) != std::string::npos; }

TEST(FfmpegLibrary, LoadsOnTheFirstCallOnlyAndOnceForEveryThread) {
  ASSERT_FALSE(loaded("/libavcodec.so.")) << "FFmpeg was loaded before it was asked for:\n" << loaded_libraries();
  ASSERT_FALSE(loaded("/libavformat.so.")) << loaded_libraries();

  // Several threads ask at once: one loads, every one gets the same table.
  constexpr int THREADS = 8;
  std::vector<std::expected<const FfmpegLibrary*, std::string>> got(THREADS, std::unexpected(std::string("not run")));
  std::latch start(THREADS);
  std::vector<std::thread> threads;
  for (int i = 0; i < THREADS; ++i)
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      got[i] = ffmpeg_library();
    });
  for (auto& t : threads) t.join();
  for (const auto& g : got) {
    ASSERT_TRUE(g) << g.error();
    EXPECT_EQ(*g, *got[0]);
  }
  EXPECT_TRUE(loaded("/libavcodec.so.")) << loaded_libraries();
  EXPECT_TRUE(loaded("/libavformat.so.")) << loaded_libraries();

  const FfmpegLibrary& ff = **got[0];
#define QUELVO_EXPECT_RESOLVED(library, function) EXPECT_NE(ff.function, nullptr) << #function;
  QUELVO_FFMPEG_FUNCTIONS(QUELVO_EXPECT_RESOLVED)
#undef QUELVO_EXPECT_RESOLVED
  // The functions are FFmpeg's own: it knows the decoders the player takes.
  EXPECT_NE(ff.avcodec_find_decoder(AV_CODEC_ID_MP3), nullptr);
  EXPECT_STREQ(ff.avcodec_get_name(AV_CODEC_ID_VORBIS), "vorbis");

  // Asking again loads nothing more and gives the same table.
  const auto again = ffmpeg_library();
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *got[0]);
}

}  // namespace
}  // namespace quelvo::player
