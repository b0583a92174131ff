#pragma once
// SharedState: everything the window shows about the engine, one record behind one mutex.
//
// The engine thread is the only writer: it locks the cell for a few field updates, unlocks,
// and only then calls the RepaintCallback. The GUI thread locks it once per frame to copy it
// (`SharedStateCell::copy`). Texts are SharedText and the queue's rows are one shared
// QueueRows, so that copy copies no characters and takes the same short time whatever the
// queue's length; the band levels are read by the window without this lock.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/queue_rows.hpp"
#include "engine/shared_text.hpp"
#include "player/levels.hpp"

namespace quelvo::engine {

// The most notices the activity list keeps; the oldest goes first.
inline constexpr std::size_t MAX_NOTICES = 100;

// The chat relay connection as the window's header shows it.
class ChatStatus {
 public:
  enum class Kind : std::uint8_t { Idle = 0, Connecting = 1, Connected = 2, Disconnected = 3 };

  ChatStatus() noexcept = default;
  static ChatStatus idle() noexcept { return ChatStatus(Kind::Idle, {}); }
  static ChatStatus connecting() noexcept { return ChatStatus(Kind::Connecting, {}); }
  static ChatStatus connected() noexcept { return ChatStatus(Kind::Connected, {}); }
  static ChatStatus disconnected(SharedText reason) noexcept { return ChatStatus(Kind::Disconnected, std::move(reason)); }

  Kind kind() const noexcept { return kind_; }
  // The reason of Disconnected; empty otherwise.
  const SharedText& reason() const noexcept { return reason_; }
  // What the header shows: "Desconectado", "Conectando…", "Conectado", or the reason.
  std::string_view shown() const noexcept;

  // Same variant and, for Disconnected, the same reason byte for byte.
  friend bool operator==(const ChatStatus& a, const ChatStatus& b) noexcept {
    return a.kind_ == b.kind_ && (a.kind_ != Kind::Disconnected || a.reason_ == b.reason_);
  }

 private:
  ChatStatus(Kind kind, SharedText reason) noexcept : kind_(kind), reason_(std::move(reason)) {}
  Kind kind_ = Kind::Idle;
  SharedText reason_;
};

enum class NoticeLevel : std::uint8_t { Info = 0, Success = 1, Warning = 2 };

// Where a value the engine put into a notice's text lies: bytes [begin, end) of the text.
struct TextRange {
  std::uint32_t begin = 0;
  std::uint32_t end = 0;
  friend bool operator==(const TextRange&, const TextRange&) = default;
};

// The values put into a notice's text (names, titles, searches, a library's error text), in
// order. Fixed room, so that the window's per-frame copy of the notices allocates nothing more.
class InsertedRanges {
 public:
  static constexpr std::size_t CAPACITY = 3;
  // False, and nothing kept, once full.
  bool add(TextRange range) noexcept {
    if (count_ == CAPACITY) return false;
    ranges_[count_++] = range;
    return true;
  }
  std::span<const TextRange> view() const noexcept { return {ranges_.data(), count_}; }

 private:
  std::array<TextRange, CAPACITY> ranges_{};
  std::size_t count_ = 0;
};

// One line of the activity list. The window shows each inserted value as an isolated run, so
// that a right-to-left name or title never reorders the program's text around it.
struct Notice {
  Notice() = default;
  Notice(SharedText t, NoticeLevel l, InsertedRanges r = {}) noexcept : text(std::move(t)), level(l), inserted(r) {}
  SharedText text;
  NoticeLevel level = NoticeLevel::Info;
  InsertedRanges inserted;
};

// The track at the head of the engine's list of tracks handed to the player.
struct NowPlaying {
  SharedText title;
  SharedText uploader;
  SharedText requester;
  std::chrono::nanoseconds position{0};
  std::chrono::nanoseconds duration{0};  // whole seconds
};

// What one scheduler run publishes.
struct EngineSnapshot {
  QueueRows queue_rows;
  std::optional<NowPlaying> now_playing;
};

struct SharedState {
  ChatStatus chat_status;
  QueueRows queue_rows;  // copying shares the rows
  std::deque<Notice> notices;  // oldest first, at most MAX_NOTICES
  std::optional<NowPlaying> now_playing;
  std::shared_ptr<player::BandLevels> levels;  // null until the audio thread runs
  float volume = 0.6f;
  bool audio_ok = false;
  bool ytdlp_missing = false;
  bool paused = false;

  // Takes the snapshot's rows and track; keeps the current position when the track is the
  // same (same title), so republishing does not reset the progress bar. Caller holds the lock.
  void apply_snapshot(EngineSnapshot snapshot);
  // No track, no rows; everything else stays. Caller holds the lock.
  void clear_tracks();
  // Appends a notice, dropping the oldest beyond MAX_NOTICES. Caller holds the lock.
  void push_notice(Notice notice);
};

// The mutex-guarded record, shared by the engine and the window through a shared pointer.
class SharedStateCell {
 public:
  explicit SharedStateCell(float volume) { state_.volume = volume; }
  SharedStateCell(const SharedStateCell&) = delete;
  SharedStateCell& operator=(const SharedStateCell&) = delete;

  // The window's per-frame copy (any thread).
  SharedState copy() const {
    std::lock_guard lock(mutex_);
    return state_;
  }
  // Runs `f` on the record under the lock; `f` must not wait, send or repaint.
  template <typename F>
  decltype(auto) update(F&& f) {
    std::lock_guard lock(mutex_);
    return std::forward<F>(f)(state_);
  }

 private:
  mutable std::mutex mutex_;
  SharedState state_;
};

using SharedStatePtr = std::shared_ptr<SharedStateCell>;

// Asks the window for a new frame. Copies share one callable; callable from any thread, never
// blocks; does nothing while it holds no function (before the window exists, in tests).
class RepaintCallback {
 public:
  RepaintCallback() = default;
  explicit RepaintCallback(std::function<void()> f)
      : f_(std::make_shared<const std::function<void()>>(std::move(f))) {}
  void operator()() const {
    if (f_ && *f_) (*f_)();
  }

 private:
  std::shared_ptr<const std::function<void()>> f_;
};

}  // namespace quelvo::engine
