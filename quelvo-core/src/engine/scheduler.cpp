// The scheduler and the track lifecycle: starting resolutions, handing tracks to the player,
// publishing what the window shows, and deleting the files of the tracks the engine drops.
#include <algorithm>
#include <system_error>

#include "engine/engine.hpp"
#include "log/log.hpp"

namespace quelvo::engine {
namespace {

// Deletes one file; a file already gone counts as a failure, as it would on other systems.
std::error_code delete_file(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::remove(path, ec) && !ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
  return ec;
}

}  // namespace

void Engine::pump() {
  // 1. Start resolutions among the first entries that still wait.
  for (RequestId id : queue_.pending_ids(RESOLVE_WINDOW)) {
    if (resolving_ >= MAX_RESOLVING) break;
    const QueueEntry* entry = queue_.find(id);
    if (!entry) continue;
    SongQuery query = entry->query;
    queue_.mark_resolving(id);
    ++resolving_;
    if (ports_.start_resolve) ports_.start_resolve(resolver_, std::move(query), resolve_tx_, id);
  }
  // 2. Hand ready tracks over; 3. publish.
  hand_over();
  publish();
}

void Engine::hand_over() {
  while (ready_.size() < MAX_READY) {
    const QueueEntry* head = queue_.head();
    if (!head || head->status != EntryStatus::Ready || !head->track) break;
    QueueEntry entry = std::move(*queue_.pop_head());
    queue_.release_user(entry.user_key.view());
    resolver::ResolvedTrack& track = *entry.track;

    log::info(LOG_TARGET, "a sonar", {log::text("titulo", track.title), log::text("user", entry.requester.view())});
    notify(NoticeLevel::Success, fmt::format("Suena «{}» · {}", track.title, entry.requester.view()));
    if (audio_) audio_->send(player::command::Play{track.path});
    ready_.push_back(ReadyTrack{std::move(track.path), std::chrono::duration_cast<std::chrono::seconds>(track.duration),
                                SharedText(std::move(track.title)), SharedText(std::move(track.uploader)),
                                std::move(entry.requester), false});
  }
}

void Engine::publish() {
  EngineSnapshot snapshot;
  if (!ready_.empty()) {
    const ReadyTrack& t = ready_.front();
    snapshot.now_playing = NowPlaying{t.title, t.uploader, t.requester, std::chrono::nanoseconds(0), t.duration};
  }
  // The queue keeps its rows up to date as it changes; the tracks after the one playing go
  // in front of them.
  snapshot.queue_rows = queue_.rows();
  for (std::size_t i = ready_.size(); i-- > 1;) {
    const ReadyTrack& t = ready_[i];
    snapshot.queue_rows.push_front(QueueRow{t.title, t.requester, t.duration, true});
  }
  update_shared([&](SharedState& s) { s.apply_snapshot(std::move(snapshot)); });
}

void Engine::on_resolved(resolver::ResolveOutcome outcome) {
  if (resolving_ > 0) --resolving_;
  const RequestId id{outcome.id};
  auto& result = outcome.result;
  if (!result) {
    const resolver::ResolveError& err = result.error();
    const std::string err_text = err.text();
    log::info(LOG_TARGET, "no se pudo resolver", {log::shown("pedido", to_string(id)), log::shown("motivo", err_text)});
    if (auto removed = queue_.remove(id))
      notify(NoticeLevel::Warning, fmt::format("{}: {}", removed->requester.view(), err_text));
    else
      notify(NoticeLevel::Warning, err_text);
    if (err.is(resolver::ResolveErrorKind::YtdlpMissing))
      update_shared([](SharedState& s) { s.ytdlp_missing = true; });
  } else {
    update_shared([](SharedState& s) { s.ytdlp_missing = false; });
    if (!queue_.mark_ready(id, std::move(*result))) {
      QUELVO_LOG(Debug, LOG_TARGET, "pedido resuelto pero ya no está en la cola", log::shown("pedido", to_string(id)));
    }
  }
  pump();
}

void Engine::drop_ready_track(std::size_t index) {
  if (index >= ready_.size()) return;
  ReadyTrack track = std::move(ready_[index]);
  ready_.erase(ready_.begin() + static_cast<std::ptrdiff_t>(index));
  if (auto ec = delete_file(track.path))
    QUELVO_LOG(Debug, LOG_TARGET, "no se pudo borrar el archivo de la pista", log::shown("err", ec.message()));
  else
    QUELVO_LOG(Debug, LOG_TARGET, "archivo borrado", log::text("titulo", track.title.view()));
}

void Engine::on_track_finished() {
  drop_ready_track(0);
  pump();
}

void Engine::clear_all() {
  for (const ReadyTrack& t : ready_) (void)delete_file(t.path);
  ready_.clear();
  for (const QueueEntry& e : queue_.drain_all())
    if (e.status == EntryStatus::Ready && e.track) (void)delete_file(e.track->path);
  update_shared([](SharedState& s) { s.clear_tracks(); });
}

void Engine::shutdown() {
  if (chat_task_) {
    chat_task_->abort();
    chat_task_.reset();
  }
  if (audio_) {
    audio_->send(player::command::Stop{});
    audio_.reset();  // shuts the thread down and joins it
  }
  clear_all();
  auto cleared = resolver::clear_cache_dir(cache_dir_);
  if (cleared)
    log::info(LOG_TARGET, "cache vaciado al cerrar el engine", {log::shown("borrados", *cleared)});
  else
    log::warn(LOG_TARGET, "no se pudo vaciar el cache", {log::shown("err", cleared.error().message())});
}

}  // namespace quelvo::engine
