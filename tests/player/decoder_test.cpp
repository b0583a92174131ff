/*
 * Tests the decoder with tones that ffmpeg encodes at test time. Accepted formats must decode at
 * the file's own rate and channel count with the right length and level. Other containers, codecs
 * and non-audio must be refused by Decoder::open, although AudioFile::open succeeds. Damaged files
 * must either fail or end within bounds.
 */
#include "player/decoder.hpp"

#include <cmath>
#include <fstream>
#include <random>

#include <gtest/gtest.h>

#include "audio_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace quelvo::player {
namespace {

using quelvo::testing::TempDir;
using quelvo::testing::write_file;
using testing::decode_all;
using testing::make_tone;

struct Accepted {
  const char* name;
  const char* options;
  std::uint32_t rate;
  std::uint16_t channels;
};

TEST(Decoder, DecodesTheAllowedContainersAndCodecsAtTheFilesOwnFormat) {
  TempDir dir;
  for (const auto& c : {Accepted{"a.m4a", "-ac 2 -c:a aac", 48000, 2}, Accepted{"b.aac", "-ac 1 -c:a aac -f adts", 44100, 1},
                        Accepted{"c.mp3", "-ac 2 -c:a libmp3lame", 44100, 2},
                        Accepted{"d.ogg", "-ac 2 -c:a libvorbis", 22050, 2},
                        Accepted{"e.mp4", "-ac 1 -c:a libmp3lame", 48000, 1}}) {
    SCOPED_TRACE(c.name);
    const auto path = dir / c.name;
    // The explicit -ar sets the file's rate, so the decoder must report that rate rather than a
    // fixed one.
    ASSERT_TRUE(make_tone(path, std::string(c.options) + " -ar " + std::to_string(c.rate), 0.5));
    auto file = AudioFile::open(path);
    ASSERT_TRUE(file.has_value());
    auto decoder = Decoder::open(std::move(*file));
    ASSERT_TRUE(decoder.has_value()) << decoder.error();
    EXPECT_EQ((*decoder)->sample_rate(), c.rate);
    EXPECT_EQ((*decoder)->channels(), c.channels);
    const auto duration = (*decoder)->total_duration();
    ASSERT_TRUE(duration.has_value());
    EXPECT_NEAR(std::chrono::duration<double>(*duration).count(), 0.5, 0.1);
    // Releases this decoder before decode_all opens the same file again.
    decoder->reset();

    const auto d = decode_all(path);
    // Samples per channel over the rate. For b.aac, 22050 mono samples / 1 / 44100 = 0.5 s.
    const double seconds = static_cast<double>(d.samples.size()) / c.channels / c.rate;
    EXPECT_NEAR(seconds, 0.5, 0.06);
    float peak = 0;
    for (float x : d.samples) peak = std::max(peak, std::fabs(x));
    EXPECT_GT(peak, 0.3f);  // 0.5, or 0.5/√2 in each channel of ffmpeg's stereo upmix
    EXPECT_LT(peak, 0.6f);
  }
}

TEST(Decoder, RefusesOtherContainersCodecsAndNonAudio) {
  TempDir dir;
  struct Refused {
    const char* name;
    const char* options;  // nullptr: the file is written by hand
    const char* err;
  };
  write_file(dir / "notes.txt", "esto no es audio, solo un texto cualquiera\n");
  write_file(dir / "empty.m4a", "");
  // Ogg is accepted with Vorbis but refused with Opus, and m4a is refused with ALAC, so codec and
  // container are checked separately. An empty options string leaves the .wav encoding to ffmpeg's
  // defaults.
  for (const auto& c : {Refused{"a.webm", "-c:a libopus", "contenedor no admitido"},
                        Refused{"b.mkv", "-c:a aac", "contenedor no admitido"},
                        Refused{"c.ogg", "-c:a libopus", "códec no admitido: opus"},
                        Refused{"d.m4a", "-c:a alac", "códec no admitido: alac"},
                        Refused{"e.wav", "", "contenedor no admitido"}, Refused{"notes.txt", nullptr, ""},
                        Refused{"empty.m4a", nullptr, ""}}) {
    SCOPED_TRACE(c.name);
    const auto path = dir / c.name;
    if (c.options) {
      ASSERT_TRUE(make_tone(path, c.options));
    }
    // Every one of these files exists, so opening succeeds and the refusal has to come from
    // Decoder::open.
    auto file = AudioFile::open(path);
    ASSERT_TRUE(file.has_value());
    auto decoder = Decoder::open(std::move(*file));
    ASSERT_FALSE(decoder.has_value());
    // An empty err matches any text, so for the hand-written files only the refusal itself is
    // checked.
    EXPECT_NE(decoder.error().find(c.err), std::string::npos) << decoder.error();
  }
}

TEST(AudioFile, ReportsTheSystemsTextForAMissingFileOrAFolder) {
  TempDir dir;
  auto missing = AudioFile::open(dir / "nope.m4a");
  ASSERT_FALSE(missing.has_value());
  // The text is the system's message for the failed open.
  EXPECT_EQ(missing.error(), "No such file or directory");
  EXPECT_FALSE(AudioFile::open(dir.path()).has_value());
}

// Damaged files either fail to open or end (early); they never hang and never give wild
// samples.
TEST(Decoder, DamagedFilesEndOrFailButNeverGiveWildSamples) {
  TempDir dir;
  // A fixed seed makes the damage the same on every run.
  std::mt19937 rng(42);
  for (const auto& [name, options] : {std::pair{"t.m4a", "-ac 2 -c:a aac"}, std::pair{"t.mp3", "-ac 2 -c:a libmp3lame"},
                                      std::pair{"t.ogg", "-ac 2 -c:a libvorbis"}, std::pair{"t.aac", "-ac 2 -c:a aac -f adts"}}) {
    SCOPED_TRACE(name);
    const auto good = dir / name;
    // A one-second 48 kHz stereo tone, which holds about 96000 samples when whole.
    ASSERT_TRUE(make_tone(good, options, 1.0));
    const std::string bytes = quelvo::testing::read_file(good);
    std::vector<std::string> damaged;
    damaged.push_back(bytes.substr(0, bytes.size() / 2));  // truncated
    damaged.push_back(bytes.substr(0, 64));                // only the start of a header
    for (int k = 0; k < 3; ++k) {                          // garbage written over the middle
      std::string b = bytes;
      // Each overwrite starts inside the middle half of the file and covers up to 2000 bytes.
      std::uniform_int_distribution<std::size_t> at(b.size() / 4, b.size() * 3 / 4);
      const std::size_t start = at(rng);
      for (std::size_t i = start; i < std::min(b.size(), start + 2000); ++i) b[i] = static_cast<char>(rng());
      damaged.push_back(std::move(b));
    }
    {
      std::string b = bytes;  // every byte after the header scrambled
      for (std::size_t i = 200; i < b.size(); ++i) b[i] = static_cast<char>(rng());
      damaged.push_back(std::move(b));
    }
    for (std::size_t k = 0; k < damaged.size(); ++k) {
      const auto path = dir / ("damaged" + std::to_string(k) + name);
      write_file(path, damaged[k]);
      auto file = AudioFile::open(path);
      ASSERT_TRUE(file.has_value());
      auto decoder = Decoder::open(std::move(*file));
      // Refusing a damaged file is allowed; only a decoder that opens is read.
      if (!decoder) continue;
      std::vector<float> buf(4096);
      std::size_t total = 0;
      while (const std::size_t n = (*decoder)->read(buf)) {
        for (std::size_t i = 0; i < n; ++i) ASSERT_LE(std::fabs(buf[i]), 8.0f) << "sample " << total + i;
        total += n;
        // 48000 × 2 × 3 = 288000 samples, three times the whole tone, so a decoder that keeps
        // producing samples is caught instead of hanging the test.
        ASSERT_LT(total, 48000u * 2 * 3) << "more samples than the file could hold";
      }
    }
  }
}

}  // namespace
}  // namespace quelvo::player
