#pragma once
// Player: plays the sources appended to it one after another, without gaps, and silence
// while it holds none.
//
// Threads: the audio thread (the owner) appends, pauses, resumes, skips, stops, sets the
// volume and reads the count, the leavings and the position back; the render thread calls
// `render` only. They meet through a pre-sized ring of source slots and atomics: the render
// thread never locks, logs or waits. A source that leaves (its end, a skip or a stop) stays
// in its slot until the audio thread's `reclaim` drops it, so nothing is freed on the render
// thread.
//
// Ring indices (monotonic counters): reclaimed <= head <= tail. Slots [head, tail) are held;
// the render thread plays slot `head`; every source with an index below `end_before` is to
// end (stop and skip move it).
#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "player/source.hpp"

struct SwrContext;

namespace quelvo::player {

class AudioOutput;
struct FfmpegLibrary;

// How long an append after a stop waits for the stopped sources to leave. A device that has
// stopped pulling never lets them go; the append then goes on without them having left.
inline constexpr std::chrono::milliseconds STOP_DRAIN_LIMIT{1000};

class Player {
 public:
  // Most sources held at once.
  static constexpr std::size_t CAPACITY = 64;

  // A player on the output: it renders into the output's callback until it is dropped.
  explicit Player(AudioOutput& output, std::chrono::milliseconds stop_drain_limit = STOP_DRAIN_LIMIT);
  // A player on no device: the caller calls `render` itself (tests, benchmarks).
  Player(std::uint32_t device_rate, std::uint16_t device_channels,
         std::chrono::milliseconds stop_drain_limit = STOP_DRAIN_LIMIT);
  // Detaches from the output (waiting for a running callback) and drops every source.
  ~Player();
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  // ---- audio thread ----
  // Appends a source at the end. After a stop that still has sources to let go, first waits
  // (up to the drain limit) until they have left. False (and the source dropped) when the
  // player already holds CAPACITY sources, FFmpeg cannot be loaded (the converters are its
  // own) or no converter can be made for its format.
  bool append(std::unique_ptr<Source> source);
  void pause() noexcept { paused_.store(true, std::memory_order_relaxed); }
  void play() noexcept { paused_.store(false, std::memory_order_relaxed); }
  bool is_paused() const noexcept { return paused_.load(std::memory_order_relaxed); }
  // Ends the current source; nothing when the player holds none.
  void skip_one() noexcept;
  // Ends every source held now.
  void stop() noexcept;
  // A linear factor, applied after the meter.
  void set_volume(float volume) noexcept;
  float volume() const noexcept;
  // Sources appended and not yet left.
  std::size_t len() const noexcept;
  // Sources that have left since the player was made.
  std::uint64_t leavings() const noexcept { return head_.load(std::memory_order_acquire); }
  // The count and the leavings of one instant: a source that leaves between two separate
  // reads would be counted as held and as gone at once.
  struct Counts {
    std::size_t held = 0;
    std::uint64_t left = 0;
  };
  Counts counts() const noexcept;
  // Whether the render thread has work: a source to play, or ends (a stop, a skip) that only
  // it can apply, also while paused.
  bool needs_render() const noexcept;
  // How far the current source has been pulled.
  std::chrono::nanoseconds position() const noexcept {
    return std::chrono::nanoseconds(position_ns_.load(std::memory_order_relaxed));
  }
  // Drops the sources that have left (closing their files).
  void reclaim() noexcept;

  // ---- render thread ----
  // Fills `out` (interleaved float at the device's rate and channel count).
  void render(std::span<float> out) noexcept;

 private:
  struct Slot {
    std::unique_ptr<Source> source;
    SwrContext* converter = nullptr;  // source format to the device's
    std::uint32_t rate = 0;           // the format the converter takes
    std::uint16_t channels = 0;       // the source's channel count
    std::uint16_t converter_channels = 0;  // at most 8: what the converter takes
    bool input_ended = false;
    std::int64_t base_ns = 0;  // position at the last format change
    std::uint64_t frames = 0;  // frames pulled since then
  };

  SwrContext* make_converter(std::uint32_t rate, std::uint16_t channels) noexcept;
  void apply_ends() noexcept;
  void leave(std::uint64_t index) noexcept;
  // Pulls one chunk from the slot's source and converts it into `out`; returns the frames
  // written (the converter keeps what does not fit).
  std::size_t pull(Slot& slot, float* out, std::size_t room_frames) noexcept;
  void free_slot(Slot& slot) noexcept;

  AudioOutput* output_ = nullptr;
  std::uint32_t device_rate_;
  std::uint16_t device_channels_;
  std::chrono::milliseconds stop_drain_limit_;

  std::array<Slot, CAPACITY> slots_{};
  std::atomic<std::uint64_t> tail_{0};        // written by the audio thread
  std::atomic<std::uint64_t> head_{0};        // written by the render thread
  std::atomic<std::uint64_t> end_before_{0};  // written by the audio thread
  std::uint64_t reclaimed_ = 0;               // audio thread only
  std::uint64_t stop_mark_ = 0;               // audio thread only: end_before of the last stop

  std::atomic<bool> paused_{false};
  std::atomic<std::uint32_t> volume_bits_;
  std::atomic<std::int64_t> position_ns_{0};

  std::vector<float> scratch_;  // render thread: samples pulled from a source
  // FFmpeg's table, fetched by the first append and written only then: the render thread
  // reads it only for a slot it acquired, so the write comes before every read.
  const FfmpegLibrary* ffmpeg_ = nullptr;
};

}  // namespace quelvo::player
