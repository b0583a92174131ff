#pragma once
// Source: what the player pulls samples from (a decoder, or a wrapper around one).
//
// A source is built on the audio thread and then handed to the player, which owns it and
// pulls from it on the output's render thread only; no two threads use a source at once.
// `read` runs on the render thread, so implementations must not lock, log or wait beyond
// what reading a local file takes.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

namespace quelvo::player {

// Why a seek was refused.
struct SeekError {
  enum class Kind : std::uint8_t { NotSupported };
  Kind kind = Kind::NotSupported;
  std::string source_type;  // the type of the source that refused
};

class Source {
 public:
  virtual ~Source() = default;

  // Fills the front of `out` with interleaved 32-bit float samples and returns how many it
  // wrote; 0 only once the source has ended. One call never mixes two formats: after a call
  // that returned samples, `sample_rate()` and `channels()` describe those samples. When
  // `out` holds at least one frame, only whole frames are written.
  virtual std::size_t read(std::span<float> out) = 0;

  // Never 0 while samples come.
  virtual std::uint32_t sample_rate() const = 0;
  // At least 1 while samples come.
  virtual std::uint16_t channels() const = 0;
  // The whole length, when the file tells it.
  virtual std::optional<std::chrono::nanoseconds> total_duration() const = 0;

  virtual std::expected<void, SeekError> try_seek(std::chrono::nanoseconds position) = 0;
};

}  // namespace quelvo::player
