#pragma once
// The track decoder: FFmpeg over one opened file, yielding interleaved 32-bit float samples
// at the file's own sample rate and channel count.
//
// Only AAC (in MP4/M4A or ADTS), MP3 and Vorbis (in Ogg) are taken; any other container or
// codec (WebM and Matroska among them) is refused when the decoder is created.
//
// Built on the audio thread (`Decoder::open`, which also decodes the first frame so that the
// rate and channel count are known and a file without one decodable frame is refused), then
// owned by the player's source chain and read on the render thread only.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "player/source.hpp"

namespace quelvo::player {

// A file opened for reading (others may still read, write or delete it). Move-only; closes
// the file when dropped.
class AudioFile {
 public:
  // The error is the system's text ("No such file or directory").
  static std::expected<AudioFile, std::string> open(const std::filesystem::path& path);

  AudioFile(AudioFile&& o) noexcept;
  AudioFile& operator=(AudioFile&& o) noexcept;
  AudioFile(const AudioFile&) = delete;
  AudioFile& operator=(const AudioFile&) = delete;
  ~AudioFile();

  int fd() const noexcept { return fd_; }
  std::int64_t size() const noexcept { return size_; }
  const std::string& name() const noexcept { return name_; }

 private:
  AudioFile(int fd, std::int64_t size, std::string name) : fd_(fd), size_(size), name_(std::move(name)) {}
  int fd_ = -1;
  std::int64_t size_ = 0;
  std::string name_;
};

class Decoder final : public Source {
 public:
  // The error is a text for the log (FFmpeg's own, what was refused, or why FFmpeg could not
  // be loaded: the first decoder opened loads it, see ffmpeg_library.hpp).
  static std::expected<std::unique_ptr<Decoder>, std::string> open(AudioFile file);

  ~Decoder() override;
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  std::size_t read(std::span<float> out) override;
  std::uint32_t sample_rate() const override { return rate_; }
  std::uint16_t channels() const override { return channels_; }
  std::optional<std::chrono::nanoseconds> total_duration() const override { return duration_; }
  std::expected<void, SeekError> try_seek(std::chrono::nanoseconds position) override;

  struct Impl;

 private:
  explicit Decoder(std::unique_ptr<Impl> impl);
  // Decodes the next frame into the pending buffer; false at the end of the stream.
  bool decode_next();

  std::unique_ptr<Impl> impl_;
  std::uint32_t rate_ = 0;
  std::uint16_t channels_ = 0;
  std::optional<std::chrono::nanoseconds> duration_;
};

}  // namespace quelvo::player
