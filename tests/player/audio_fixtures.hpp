#pragma once
// Short audio files made at test time with the ffmpeg command, and a reader that decodes a
// whole file with the player's own decoder. Used by one test at a time.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "player/decoder.hpp"

namespace quelvo::player::testing {

// Encodes `seconds` of a sine at `hz` (amplitude 0.5) into `out` with the given ffmpeg
// output options (codec, channels, rate); the container follows the file's extension unless
// the options name one. False if ffmpeg failed.
inline bool make_tone(const std::filesystem::path& out, const std::string& options, double seconds = 0.4,
                      int hz = 440, int rate = 48000) {
  const std::string cmd = "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i 'aevalsrc=0.5*sin(2*PI*" +
                          std::to_string(hz) + "*t):s=" + std::to_string(rate) + ":d=" + std::to_string(seconds) +
                          "' " + options + " '" + out.string() + "'";
  return std::system(cmd.c_str()) == 0 && std::filesystem::exists(out);
}

struct Decoded {
  std::uint32_t rate = 0;
  std::uint16_t channels = 0;
  std::vector<float> samples;
};

// Every sample of the file, as the player's decoder yields them.
inline Decoded decode_all(const std::filesystem::path& path) {
  Decoded d;
  auto file = AudioFile::open(path);
  if (!file) {
    ADD_FAILURE() << "cannot open " << path << ": " << file.error();
    return d;
  }
  auto decoder = Decoder::open(std::move(*file));
  if (!decoder) {
    ADD_FAILURE() << "cannot decode " << path << ": " << decoder.error();
    return d;
  }
  d.rate = (*decoder)->sample_rate();
  d.channels = (*decoder)->channels();
  std::vector<float> buf(4096);
  while (const std::size_t n = (*decoder)->read(buf)) d.samples.insert(d.samples.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(n));
  return d;
}

}  // namespace quelvo::player::testing
