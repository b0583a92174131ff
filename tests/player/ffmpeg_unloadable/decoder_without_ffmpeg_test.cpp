#include "player/decoder.hpp"

#include <cstdlib>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../fake_source.hpp"
#include "log/capture.hpp"
#include "player/audio_thread.hpp"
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

// Asked to prepare the decoder (a request is queued), the audio thread tells the engine that
// nothing can be decoded, with the loader's text, logged at WARN once; a Play that comes anyway
// still fails as it did, and the cause is not told again.
TEST(WithoutFfmpeg, TheAudioThreadSaysSoWhenAskedToPrepare) {
  ::setenv("SDL_AUDIODRIVER", "dummy", 1);
  log::Capture cap;
  quelvo::testing::TempDir dir;
  quelvo::testing::write_file(dir / "uno.m4a", std::string(4096, '\0'));
  auto [tx, rx] = sync::channel<AudioEvent>();
  auto handle = spawn_audio_thread(std::move(tx));
  ASSERT_TRUE(handle.has_value());
  auto next = [&]() -> std::optional<AudioEvent> {
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20); std::chrono::steady_clock::now() < end;)
      if (auto e = rx.recv_for(std::chrono::milliseconds(500)); e && !std::holds_alternative<event::Progress>(*e)) return *e;
    return std::nullopt;
  };
  auto first = next();
  ASSERT_TRUE(first && std::holds_alternative<event::OutputReady>(*first));
  handle->send(command::PrepareDecoder{});
  auto second = next();
  ASSERT_TRUE(second && std::holds_alternative<event::DecoderUnavailable>(*second));
  const std::string& text = std::get<event::DecoderUnavailable>(*second).text;
  EXPECT_TRUE(text.starts_with("no se pudo cargar FFmpeg: ")) << text;
  EXPECT_NE(text.find("libavutil.so."), std::string::npos) << text;

  handle->send(command::Play{dir / "uno.m4a", 1});
  auto third = next();
  ASSERT_TRUE(third && std::holds_alternative<event::PlaybackFailed>(*third));
  EXPECT_EQ(std::get<event::PlaybackFailed>(*third).reason, UNSUPPORTED_FORMAT_TEXT);
  const auto warned = cap.find("no se pudo cargar FFmpeg", AUDIO_THREAD_TARGET);
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_EQ(warned[0].level, log::Level::Warn);
}

}  // namespace
}  // namespace quelvo::player
