/*
 * Keeps three structures in step: `entries_` in queue order, `rows_` with the row for
 * `entries_[i]` at index i, and `per_user_` counting entries by viewer key. Push, remove and drain
 * update all three. The marks rebuild the row at the entry's index. `pop_head` removes the entry
 * and its row but leaves the count for the caller. Every lookup by id is a linear scan of the
 * entries.
 */
#include "engine/queue.hpp"

#include <limits>

namespace quelvo::engine {
namespace {

// A waiting row shows the query text, with no duration, and is not marked downloaded.
QueueRow waiting_row(const QueueEntry& e) { return QueueRow{SharedText(e.query.text), e.requester, std::nullopt, false}; }

QueueRow ready_row(const QueueEntry& e, const resolver::ResolvedTrack& track) {
  return QueueRow{SharedText(track.title), e.requester, std::chrono::duration_cast<std::chrono::nanoseconds>(track.duration),
                  true};
}

}  // namespace

// Through the formatter below, id 7 prints as "#7".
std::string to_string(RequestId id) { return fmt::format("{}", id); }

std::expected<RequestId, PushError> RequestQueue::push(SharedText user_key, SharedText requester, SongQuery query) {
  // The queue's length is checked first, so when both limits are reached the result is Full.
  if (entries_.size() >= max_queue_) return std::unexpected(PushError::Full);
  auto it = per_user_.find(user_key.view());
  const std::size_t count = it == per_user_.end() ? 0 : it->second;
  if (count >= max_per_user_) return std::unexpected(PushError::UserLimit);

  const RequestId id{next_id_};
  // At the largest value the counter stops rising, so later pushes receive that same id.
  if (next_id_ != std::numeric_limits<std::uint64_t>::max()) ++next_id_;
  // The viewer's key is copied into an owned string only when the viewer has no count yet.
  if (it == per_user_.end()) per_user_.emplace(std::string(user_key.view()), 1);
  else ++it->second;
  entries_.push_back(QueueEntry{EntryStatus::Pending, std::move(query), std::move(user_key), std::move(requester), id,
                                std::nullopt});
  // The row is appended at the same index as the entry it describes.
  rows_.push_back(waiting_row(entries_.back()));
  return id;
}

RequestQueue::Stats RequestQueue::stats(std::string_view user_key) const {
  auto it = per_user_.find(user_key);
  return Stats{entries_.size(), it == per_user_.end() ? 0 : it->second};
}

// Only the first `n` entries are scanned. For statuses Pending, Ready, Pending, Pending and `n` =
// 3, the ids at indexes 0 and 2 are returned.
std::vector<RequestId> RequestQueue::pending_ids(std::size_t n) const {
  std::vector<RequestId> ids;
  for (std::size_t i = 0; i < n && i < entries_.size(); ++i)
    if (entries_[i].status == EntryStatus::Pending) ids.push_back(entries_[i].id);
  return ids;
}

std::optional<std::size_t> RequestQueue::index_of(RequestId id) const noexcept {
  for (std::size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].id == id) return i;
  return std::nullopt;
}

std::optional<QueueEntry> RequestQueue::remove(RequestId id) {
  const auto i = index_of(id);
  if (!i) return std::nullopt;
  const auto it = entries_.begin() + static_cast<std::ptrdiff_t>(*i);
  QueueEntry entry = std::move(*it);
  entries_.erase(it);
  // The row is erased at the entry's old index, so rows keep matching entries.
  rows_.erase(*i);
  release_user(entry.user_key.view());
  return entry;
}

void RequestQueue::release_user(std::string_view user_key) {
  auto it = per_user_.find(user_key);
  if (it == per_user_.end()) return;
  // A count that reaches zero is erased, so the map holds only viewers who have entries.
  if (--it->second == 0) per_user_.erase(it);
}

std::vector<QueueEntry> RequestQueue::drain_all() {
  // The counts are cleared in one step rather than released entry by entry, since every entry
  // leaves.
  per_user_.clear();
  std::vector<QueueEntry> all;
  all.reserve(entries_.size());
  for (auto& e : entries_) all.push_back(std::move(e));
  entries_.clear();
  rows_.clear();
  return all;
}

const QueueEntry* RequestQueue::find(RequestId id) const noexcept {
  const auto i = index_of(id);
  return i ? &entries_[*i] : nullptr;
}

bool RequestQueue::mark_resolving(RequestId id) {
  const auto i = index_of(id);
  if (!i) return false;
  QueueEntry& e = entries_[*i];
  // Only a Ready row shows the track, so only that case needs its row rebuilt.
  if (e.status == EntryStatus::Ready) rows_.set(*i, waiting_row(e));
  e.status = EntryStatus::Resolving;
  e.track.reset();  // a track belongs to Ready entries only
  return true;
}

bool RequestQueue::mark_pending(RequestId id) {
  const auto i = index_of(id);
  if (!i) return false;
  QueueEntry& e = entries_[*i];
  if (e.status == EntryStatus::Ready) rows_.set(*i, waiting_row(e));
  e.status = EntryStatus::Pending;
  e.track.reset();
  return true;
}

const QueueEntry* RequestQueue::mark_ready(RequestId id, resolver::ResolvedTrack track) {
  const auto i = index_of(id);
  if (!i) return nullptr;
  QueueEntry& e = entries_[*i];
  // The row is built from the track before the track is moved into the entry.
  rows_.set(*i, ready_row(e, track));
  e.status = EntryStatus::Ready;
  e.track = std::move(track);
  return &e;
}

std::optional<QueueEntry> RequestQueue::pop_head() {
  if (entries_.empty()) return std::nullopt;
  QueueEntry entry = std::move(entries_.front());
  entries_.pop_front();
  rows_.pop_front();
  return entry;
}

}  // namespace quelvo::engine
