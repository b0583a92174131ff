#include "engine/queue.hpp"

#include <limits>

namespace quelvo::engine {

std::string to_string(RequestId id) { return fmt::format("{}", id); }

std::expected<RequestId, PushError> RequestQueue::push(SharedText user_key, SharedText requester, SongQuery query) {
  if (entries_.size() >= max_queue_) return std::unexpected(PushError::Full);
  auto it = per_user_.find(user_key.view());
  const std::size_t count = it == per_user_.end() ? 0 : it->second;
  if (count >= max_per_user_) return std::unexpected(PushError::UserLimit);

  const RequestId id{next_id_};
  if (next_id_ != std::numeric_limits<std::uint64_t>::max()) ++next_id_;
  if (it == per_user_.end()) per_user_.emplace(std::string(user_key.view()), 1);
  else ++it->second;
  entries_.push_back(QueueEntry{EntryStatus::Pending, std::move(query), std::move(user_key), std::move(requester), id,
                                std::nullopt});
  return id;
}

RequestQueue::Stats RequestQueue::stats(std::string_view user_key) const {
  auto it = per_user_.find(user_key);
  return Stats{entries_.size(), it == per_user_.end() ? 0 : it->second};
}

std::vector<RequestId> RequestQueue::pending_ids(std::size_t n) const {
  std::vector<RequestId> ids;
  for (std::size_t i = 0; i < n && i < entries_.size(); ++i)
    if (entries_[i].status == EntryStatus::Pending) ids.push_back(entries_[i].id);
  return ids;
}

std::optional<QueueEntry> RequestQueue::remove(RequestId id) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->id != id) continue;
    QueueEntry entry = std::move(*it);
    entries_.erase(it);
    release_user(entry.user_key.view());
    return entry;
  }
  return std::nullopt;
}

void RequestQueue::release_user(std::string_view user_key) {
  auto it = per_user_.find(user_key);
  if (it == per_user_.end()) return;
  if (--it->second == 0) per_user_.erase(it);
}

std::vector<QueueEntry> RequestQueue::drain_all() {
  per_user_.clear();
  std::vector<QueueEntry> all;
  all.reserve(entries_.size());
  for (auto& e : entries_) all.push_back(std::move(e));
  entries_.clear();
  return all;
}

QueueEntry* RequestQueue::find(RequestId id) noexcept {
  for (auto& e : entries_)
    if (e.id == id) return &e;
  return nullptr;
}

std::optional<QueueEntry> RequestQueue::pop_head() {
  if (entries_.empty()) return std::nullopt;
  QueueEntry entry = std::move(entries_.front());
  entries_.pop_front();
  return entry;
}

}  // namespace quelvo::engine
