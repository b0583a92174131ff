#include "player/decoder.hpp"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../fake_source.hpp"
#include "player/ffmpeg_library.hpp"
#include "player/player.hpp"
#include "support/temp_dir.hpp"

namespace quelvo::player {
namespace {

// The process runs with a broken libavutil first on its library path (see CMakeLists.txt).
TEST(WithoutFfmpeg, ATrackFailsToOpenAndThePlayerRefusesSources) {
  quelvo::testing::TempDir dir;
  quelvo::testing::write_file(dir / "pista.m4a", std::string(4096, '\0'));
  auto file = AudioFile::open(dir / "pista.m4a");
  ASSERT_TRUE(file) << file.error();

  const auto decoder = Decoder::open(std::move(*file));
  ASSERT_FALSE(decoder);
  EXPECT_TRUE(decoder.error().starts_with("no se pudo cargar FFmpeg: ")) << decoder.error();
  EXPECT_NE(decoder.error().find("libavutil.so."), std::string::npos) << decoder.error();

  // The failure is kept: the next track is not tried again against the same libraries.
  const auto again = ffmpeg_library();
  ASSERT_FALSE(again);
  EXPECT_EQ("no se pudo cargar FFmpeg: " + again.error(), decoder.error());

  // The player's converters are FFmpeg's too: a source is refused, nothing breaks.
  Player player(48000, 2);
  EXPECT_FALSE(player.append(std::make_unique<testing::FakeSource>(
      std::vector<testing::Segment>{{48000, 2, std::vector<float>(2048, 0.25f)}})));
  EXPECT_EQ(player.len(), 0u);
  std::vector<float> out(1024, 1.0f);
  player.render(out);
  EXPECT_EQ(out, std::vector<float>(1024, 0.0f));
}

}  // namespace
}  // namespace quelvo::player
