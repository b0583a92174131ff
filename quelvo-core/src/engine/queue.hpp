#pragma once
// RequestQueue: the accepted requests not yet handed to the player, oldest first, with each
// viewer's count, and the window's row of each entry kept beside it. Owned by the engine and
// used only on the engine thread.
//
// Every change of an entry goes through the queue (push, the two marks, remove, pop_head,
// drain_all), which updates that entry's row in `rows()` at once; a row's shared texts are
// made once, when the entry enters or becomes Ready, so publishing the rows copies nothing.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "engine/queue_rows.hpp"
#include "engine/request.hpp"
#include "engine/shared_text.hpp"
#include "resolver/resolve.hpp"

namespace quelvo::engine {

// The sequence number of an accepted request; shown as "#" and the number.
struct RequestId {
  std::uint64_t value = 0;
  friend auto operator<=>(const RequestId&, const RequestId&) = default;
};
std::string to_string(RequestId id);

enum class EntryStatus : std::uint8_t { Pending, Resolving, Ready };

enum class PushError : std::uint8_t { Full = 0, UserLimit = 1 };

struct QueueEntry {
  EntryStatus status = EntryStatus::Pending;
  SongQuery query;
  SharedText user_key;
  SharedText requester;
  RequestId id;
  // The downloaded track; set exactly while `status` is Ready.
  std::optional<resolver::ResolvedTrack> track;
};

class RequestQueue {
 public:
  RequestQueue(std::size_t max_queue, std::size_t max_per_user) : max_queue_(max_queue), max_per_user_(max_per_user) {}

  struct Stats {
    std::size_t length = 0;
    std::size_t user_count = 0;
  };

  // Checks the queue's length, then the viewer's count; on success appends a Pending entry.
  std::expected<RequestId, PushError> push(SharedText user_key, SharedText requester, SongQuery query);
  Stats stats(std::string_view user_key) const;
  // Ids of the Pending entries among the first `n`, in order.
  std::vector<RequestId> pending_ids(std::size_t n) const;
  // Takes out the first entry with that id (lowering its viewer's count).
  std::optional<QueueEntry> remove(RequestId id);
  void release_user(std::string_view user_key);
  // Every entry, head first; the queue and the counts are left empty.
  std::vector<QueueEntry> drain_all();

  const QueueEntry* find(RequestId id) const noexcept;
  // A resolution has started for the entry; false when no entry has that id.
  bool mark_resolving(RequestId id);
  // A resolution gave nothing usable yet: the entry waits for another one; false when no entry
  // has that id.
  bool mark_pending(RequestId id);
  // The entry's track is downloaded: the entry, now Ready; null (and the track dropped) when
  // no entry has that id.
  const QueueEntry* mark_ready(RequestId id, resolver::ResolvedTrack track);
  const QueueEntry* head() const noexcept { return entries_.empty() ? nullptr : &entries_.front(); }
  // Takes out the head entry; the caller then calls release_user with its key.
  std::optional<QueueEntry> pop_head();
  const std::deque<QueueEntry>& entries() const noexcept { return entries_; }
  // One row per entry, in queue order: the track's title, duration and "downloaded" once Ready,
  // else the request's text.
  const QueueRows& rows() const noexcept { return rows_; }
  std::size_t size() const noexcept { return entries_.size(); }
  bool empty() const noexcept { return entries_.empty(); }

  void set_limits(std::size_t max_queue, std::size_t max_per_user) noexcept {
    max_queue_ = max_queue;
    max_per_user_ = max_per_user;
  }
  std::size_t max_queue() const noexcept { return max_queue_; }
  std::size_t max_per_user() const noexcept { return max_per_user_; }

 private:
  std::optional<std::size_t> index_of(RequestId id) const noexcept;

  std::deque<QueueEntry> entries_;
  QueueRows rows_;
  std::unordered_map<std::string, std::size_t, TextKeyHash, TextKeyEq> per_user_;
  std::size_t max_queue_;
  std::size_t max_per_user_;
  std::uint64_t next_id_ = 1;
};

}  // namespace quelvo::engine

template <>
struct fmt::formatter<quelvo::engine::RequestId> : fmt::formatter<std::string_view> {
  auto format(quelvo::engine::RequestId id, format_context& ctx) const {
    return fmt::format_to(ctx.out(), "#{}", id.value);
  }
};
