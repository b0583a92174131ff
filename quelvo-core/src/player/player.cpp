/*
 * Runs the Player as a single-producer ring of slots. The audio thread fills the slot at tail_ and
 * publishes it, the render thread moves head_ past sources that leave, and reclaim on the audio
 * thread frees the slots below head_. Each slot owns an FFmpeg resampler from its source's format
 * to the device's. render first drains what that resampler holds, then pulls a new chunk, and at
 * the source's end flushes it and moves on. Skip and stop only move end_before_, which render
 * applies at the start of each call.
 */
#include "player/player.hpp"


#include <algorithm>
#include <bit>
#include <cmath>
#include <thread>

#include "player/output.hpp"

#include "player/ffmpeg_library.hpp"

namespace quelvo::player {

namespace {
// Frames pulled from a source at a time, and the room for them (Vorbis allows 255 channels).
constexpr std::size_t CHUNK_FRAMES = 1024;
// pull reads min(1024, 16384 / channels) frames. A stereo source gets 1024 frames, or 2048
// samples; a 255-channel source gets 64.
constexpr std::size_t SCRATCH_SAMPLES = 16384;
// Default channel layouts (and with them proper down- and up-mixes) exist up to eight
// channels; a source with more is played from its first eight.
constexpr std::uint16_t MAX_CONVERTER_CHANNELS = 8;
}  // namespace

// The device format comes from the output, and attaching last means the callback only ever sees a
// fully built player.
Player::Player(AudioOutput& output, std::chrono::milliseconds stop_drain_limit)
    : Player(output.rate(), output.channels(), stop_drain_limit) {
  output_ = &output;
  output_->attach(this);
}

Player::Player(std::uint32_t device_rate, std::uint16_t device_channels, std::chrono::milliseconds stop_drain_limit)
    : device_rate_(device_rate),
      device_channels_(device_channels),
      stop_drain_limit_(stop_drain_limit),
      volume_bits_(std::bit_cast<std::uint32_t>(1.0f)),
      scratch_(SCRATCH_SAMPLES) {}

Player::~Player() {
  if (output_) output_->attach(nullptr);
  // Every slot is freed, held or not. ffmpeg_ is null only when nothing was appended, and then
  // every converter is null too.
  for (auto& slot : slots_) free_slot(slot);
}

void Player::free_slot(Slot& slot) noexcept {
  if (slot.converter) ffmpeg_->swr_free(&slot.converter);
  slot = Slot{};
}

// Both layouts are FFmpeg's defaults for the counts, so a 6-channel source on a stereo device gets
// FFmpeg's standard down-mix.
SwrContext* Player::make_converter(std::uint32_t rate, std::uint16_t channels) noexcept {
  AVChannelLayout in{};
  AVChannelLayout out{};
  ffmpeg_->av_channel_layout_default(&in, channels);
  ffmpeg_->av_channel_layout_default(&out, device_channels_);
  SwrContext* swr = nullptr;
  const int ret = ffmpeg_->swr_alloc_set_opts2(&swr, &out, AV_SAMPLE_FMT_FLT, static_cast<int>(device_rate_), &in,
                                               AV_SAMPLE_FMT_FLT, static_cast<int>(rate), 0, nullptr);
  ffmpeg_->av_channel_layout_uninit(&in);
  ffmpeg_->av_channel_layout_uninit(&out);
  // A context that fails to initialise is freed here, so a null return leaves nothing behind.
  if (ret < 0 || ffmpeg_->swr_init(swr) < 0) {
    ffmpeg_->swr_free(&swr);
    return nullptr;
  }
  return swr;
}

bool Player::append(std::unique_ptr<Source> source) {
  if (!source) return false;
  // After a stop, wait until the stopped sources have left, but not for good.
  if (head_.load(std::memory_order_acquire) < stop_mark_) {
    const auto deadline = std::chrono::steady_clock::now() + stop_drain_limit_;
    while (head_.load(std::memory_order_acquire) < stop_mark_ && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Reclaiming first lets slots that have already left count as free. For example, tail 70 with
  // reclaimed_ 6 gives 64, which is full.
  reclaim();
  const std::uint64_t tail = tail_.load(std::memory_order_relaxed);
  if (tail - reclaimed_ >= CAPACITY) return false;

  const std::uint32_t rate = source->sample_rate();
  const std::uint16_t channels = source->channels();
  // swr takes its rates as int, so a rate above INT32_MAX is refused.
  if (rate == 0 || channels == 0 || rate > static_cast<std::uint32_t>(INT32_MAX)) return false;
  if (!ffmpeg_) {
    // Loaded already by the decoder of a real track. The render thread uses only this
    // table, which reaches it with the slot published below; it never loads anything.
    auto library = ffmpeg_library();
    if (!library) return false;
    ffmpeg_ = *library;
  }
  // A 10-channel source gets an 8-channel converter, and pull drops channels 9 and 10.
  const std::uint16_t converter_channels = std::min(channels, MAX_CONVERTER_CHANNELS);
  SwrContext* converter = make_converter(rate, converter_channels);
  if (!converter) return false;

  // This slot is free: the capacity check keeps tail below reclaimed_ + CAPACITY.
  Slot& slot = slots_[tail % CAPACITY];
  slot.source = std::move(source);
  slot.converter = converter;
  slot.rate = rate;
  slot.channels = channels;
  slot.converter_channels = converter_channels;
  slot.input_ended = false;
  slot.base_ns = 0;
  slot.frames = 0;
  // The release store publishes the slot, and ffmpeg_ with it, to the render thread's acquire load
  // of tail_.
  tail_.store(tail + 1, std::memory_order_release);
  return true;
}

void Player::skip_one() noexcept {
  const std::uint64_t tail = tail_.load(std::memory_order_relaxed);
  const std::uint64_t head = head_.load(std::memory_order_acquire);
  // end_before_ becomes one past the later of itself and head, capped at tail. With head 3,
  // end_before 3 and tail 5, it becomes 4; a second skip makes it 5, and a third stays at 5.
  const std::uint64_t end = end_before_.load(std::memory_order_relaxed);
  // Skips beyond the sources held are ignored.
  end_before_.store(std::min(tail, std::max(end, head) + 1), std::memory_order_release);
}

void Player::stop() noexcept {
  const std::uint64_t tail = tail_.load(std::memory_order_relaxed);
  // Sources appended after this store are not ended, since they sit at or above this mark.
  end_before_.store(tail, std::memory_order_release);
  stop_mark_ = tail;
}

void Player::set_volume(float volume) noexcept {
  volume_bits_.store(std::bit_cast<std::uint32_t>(volume), std::memory_order_relaxed);
}

float Player::volume() const noexcept { return std::bit_cast<float>(volume_bits_.load(std::memory_order_relaxed)); }

std::size_t Player::len() const noexcept {
  return static_cast<std::size_t>(tail_.load(std::memory_order_relaxed) - head_.load(std::memory_order_acquire));
}

Player::Counts Player::counts() const noexcept {
  const std::uint64_t head = head_.load(std::memory_order_acquire);
  // head is loaded once for both values, so held + left always equals the tail that was read.
  return Counts{static_cast<std::size_t>(tail_.load(std::memory_order_relaxed) - head), head};
}

bool Player::needs_render() const noexcept {
  const std::uint64_t head = head_.load(std::memory_order_acquire);
  const std::uint64_t tail = tail_.load(std::memory_order_relaxed);
  if (head == tail) return false;
  // A paused player still applies ends in render, so pending ends need a call even while paused.
  return !is_paused() || end_before_.load(std::memory_order_relaxed) > head;
}

void Player::reclaim() noexcept {
  const std::uint64_t head = head_.load(std::memory_order_acquire);
  while (reclaimed_ < head) free_slot(slots_[reclaimed_++ % CAPACITY]);
}

// ---- render thread ----------------------------------------------------------------------

void Player::leave(std::uint64_t index) noexcept {
  // The release store lets reclaim's acquire load see that this slot is done. The position
  // restarts at 0 for the next source.
  head_.store(index + 1, std::memory_order_release);
  position_ns_.store(0, std::memory_order_relaxed);
}

void Player::apply_ends() noexcept {
  const std::uint64_t end = end_before_.load(std::memory_order_acquire);
  const std::uint64_t tail = tail_.load(std::memory_order_acquire);
  std::uint64_t head = head_.load(std::memory_order_relaxed);
  // Capping at tail means ends never reach sources that have not been appended yet.
  const std::uint64_t until = std::min(end, tail);
  if (head < until) {
    head_.store(until, std::memory_order_release);
    position_ns_.store(0, std::memory_order_relaxed);
  }
}

std::size_t Player::pull(Slot& slot, float* out, std::size_t room_frames) noexcept {
  auto* dst = reinterpret_cast<std::uint8_t*>(out);
  // With 6 channels this is min(1024, 2730) = 1024 frames, or 6144 samples.
  const std::size_t frames_wanted = std::min(CHUNK_FRAMES, SCRATCH_SAMPLES / slot.channels);
  const std::size_t n = slot.source->read(std::span(scratch_).first(frames_wanted * slot.channels));
  if (n == 0) {
    slot.input_ended = true;
    return 0;
  }
  const std::uint32_t rate = slot.source->sample_rate();
  const std::uint16_t channels = slot.source->channels();
  if (rate != slot.rate || channels != slot.channels) {
    // A format change in mid-track (rare): the only time a converter is made here. What
    // the old one still held (a few milliseconds) is dropped.
    const std::uint16_t converter_channels = std::min(channels, MAX_CONVERTER_CHANNELS);
    SwrContext* converter = (rate == 0 || channels == 0 || rate > static_cast<std::uint32_t>(INT32_MAX))
                                ? nullptr
                                : make_converter(rate, converter_channels);
    if (!converter) {
      slot.input_ended = true;
      return 0;
    }
    ffmpeg_->swr_free(&slot.converter);
    slot.converter = converter;
    // The old rate's time is added up: 96000 frames at 48000 Hz adds 2 s. From here on, frames
    // counts at the new rate.
    slot.base_ns += static_cast<std::int64_t>(slot.frames * 1'000'000'000ull / slot.rate);
    slot.frames = 0;
    slot.rate = rate;
    slot.channels = channels;
    slot.converter_channels = converter_channels;
  }
  // A trailing partial frame is dropped by this division.
  const std::size_t frames = n / channels;
  // Frames are compacted in place, moving forward only, since the destination f × 8 is never past
  // the source f × channels.
  if (channels > slot.converter_channels) {
    for (std::size_t f = 0; f < frames; ++f)
      std::copy_n(scratch_.data() + f * channels, slot.converter_channels, scratch_.data() + f * slot.converter_channels);
  }
  slot.frames += frames;
  // The position counts frames pulled, not played, and the converter may still hold some of them.
  position_ns_.store(slot.base_ns + static_cast<std::int64_t>(slot.frames * 1'000'000'000ull / slot.rate),
                     std::memory_order_relaxed);
  const auto* src = reinterpret_cast<const std::uint8_t*>(scratch_.data());
  // Output beyond room_frames stays buffered in the converter for the next drain.
  const int got =
      ffmpeg_->swr_convert(slot.converter, &dst, static_cast<int>(room_frames), &src, static_cast<int>(frames));
  // A conversion error ends the source, just as the end of its input does.
  if (got < 0) {
    slot.input_ended = true;
    return 0;
  }
  return static_cast<std::size_t>(got);
}

void Player::render(std::span<float> out) noexcept {
  apply_ends();
  std::size_t filled = 0;
  if (!paused_.load(std::memory_order_relaxed)) {
    const std::size_t frame_samples = device_channels_;
    const std::uint8_t* no_input = reinterpret_cast<const std::uint8_t*>(scratch_.data());
    while (filled + frame_samples <= out.size()) {
      const std::uint64_t head = head_.load(std::memory_order_relaxed);
      if (head == tail_.load(std::memory_order_acquire)) break;
      Slot& slot = slots_[head % CAPACITY];
      // Room is counted in frames: 2048 samples with 512 filled, in stereo, gives 768.
      const int room = static_cast<int>((out.size() - filled) / frame_samples);
      auto* dst = reinterpret_cast<std::uint8_t*>(out.data() + filled);
      // What the converter still holds comes first; at the source's end, its flush.
      int got = ffmpeg_->swr_convert(slot.converter, &dst, room, slot.input_ended ? nullptr : &no_input, 0);
      if (got > 0) {
        filled += static_cast<std::size_t>(got) * frame_samples;
        continue;
      }
      // Nothing came back after the flush, so the source is finished.
      if (slot.input_ended) {
        leave(head);  // the next source follows in this same buffer: no gap
        continue;
      }
      // pull may return 0 while the input goes on, because the converter can buffer a whole chunk;
      // the loop then goes round again.
      filled += pull(slot, out.data() + filled, static_cast<std::size_t>(room)) * frame_samples;
    }
  }
  // This fills the rest after the ring runs empty, or when less than one frame of room is left.
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(filled), out.end(), 0.0f);
  const float volume = this->volume();
  for (std::size_t i = 0; i < filled; ++i) {
    const float y = out[i] * volume;
    // A NaN or infinite product, for example from a NaN volume, becomes silence.
    out[i] = std::isfinite(y) ? y : 0.0f;
  }
}

}  // namespace quelvo::player
