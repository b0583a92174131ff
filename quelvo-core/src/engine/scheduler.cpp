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
  // The decoder loads once something may play, ahead of the first track; not at start, where
  // loading it would hold the window back.
  if (!decoder_asked_ && audio_ && !queue_.empty()) {
    audio_->send(player::command::PrepareDecoder{});
    decoder_asked_ = true;
  }
  // 1. Start resolutions among the first entries that still wait; 2. hand ready tracks
  // over; 3. publish.
  // A refused request lets the next entry into the window: start again until none is refused.
  while (start_resolutions()) {
  }
  hand_over();
  publish();
}

bool Engine::start_resolutions() {
  bool refused = false;
  for (RequestId id : queue_.pending_ids(RESOLVE_WINDOW)) {
    const QueueEntry* entry = queue_.find(id);
    if (!entry) continue;
    if (auto answer = held_answers_.find(entry->query);
        answer != held_answers_.end() && std::filesystem::exists(answer->second.path)) {
      // The held answer was judged by the limits of its own run; this request is judged by
      // today's, as a fresh run would be.
      if (auto checked = resolver::check_held_track(answer->second, resolver_); !checked) {
        fail_request(id, checked.error());
        refused = true;
        continue;
      }
      entry = queue_.mark_ready(id, answer->second);
      hold_file(*entry->track, entry->query);
      continue;
    }
    if (resolving_ >= MAX_RESOLVING) break;
    // The same ask is already with yt-dlp: two runs would write the same file at once. This
    // one waits for that answer (and takes its file, or runs once that run has ended).
    const bool asked = std::any_of(in_flight_.begin(), in_flight_.end(),
                                   [&](const auto& flight) { return flight.second == entry->query; });
    if (asked) continue;
    SongQuery query = entry->query;
    queue_.mark_resolving(id);
    ++resolving_;
    in_flight_.emplace(id.value, query);
    if (ports_.start_resolve) ports_.start_resolve(resolver_, std::move(query), resolve_tx_, id);
  }
  return refused;
}

void Engine::hand_over() {
  while (ready_.size() < MAX_READY) {
    const QueueEntry* head = queue_.head();
    if (!head || head->status != EntryStatus::Ready || !head->track) break;
    QueueEntry entry = std::move(*queue_.pop_head());
    queue_.release_user(entry.user_key.view());
    resolver::ResolvedTrack& track = *entry.track;
    if (decoder_missing_) {
      // Nothing can sound: the request ends here, told as what it is, and its file goes.
      if (release_file(track.path)) (void)delete_file(track.path);
      notify(NoticeLevel::Warning,
             compose_notice("«{}» · {}: {}", {track.title, entry.requester.view(), own(NO_DECODER_TEXT)}));
      continue;
    }

    log::info(LOG_TARGET, "a sonar", {log::text("titulo", track.title), log::text("user", entry.requester.view())});
    const std::uint64_t play = ++last_play_;
    if (audio_) audio_->send(player::command::Play{track.path, play});
    ready_.push_back(ReadyTrack{std::move(track.path), std::chrono::duration_cast<std::chrono::seconds>(track.duration),
                                SharedText(std::move(track.title)), SharedText(std::move(track.uploader)),
                                std::move(entry.requester), play, false});
  }
  announce_head();
}

void Engine::announce_head() {
  // The head is what sounds: the player plays its tracks in the order they were handed over.
  if (ready_.empty() || ready_.front().announced) return;
  ReadyTrack& head = ready_.front();
  head.announced = true;
  notify(NoticeLevel::Success, compose_notice("Suena «{}» · {}", {head.title.view(), head.requester.view()}));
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
  // The snapshot keeps the shown position while the same title plays on; a new head, even of
  // the same song asked for again, starts from zero.
  const std::uint64_t head = ready_.empty() ? 0 : ready_.front().play;
  const bool new_head = head != shown_play_;
  shown_play_ = head;
  update_shared([&](SharedState& s) {
    s.apply_snapshot(std::move(snapshot));
    if (new_head && s.now_playing) s.now_playing->position = std::chrono::nanoseconds(0);
  });
}

void Engine::on_resolved(resolver::ResolveOutcome outcome) {
  if (resolving_ > 0) --resolving_;
  in_flight_.erase(outcome.id);
  const RequestId id{outcome.id};
  auto& result = outcome.result;
  if (!result) {
    fail_request(id, result.error());
  } else {
    update_shared([](SharedState& s) { s.ytdlp_missing = false; });
    // Runs that find one video share its file name; this answer's file may have been moved
    // in while another request's track held it, and been deleted with that track before the
    // answer got here. The request is fetched again rather than played without its file.
    if (queue_.find(id) && !std::filesystem::exists(result->path)) {
      QUELVO_LOG(Debug, LOG_TARGET, "el archivo resuelto ya no está; se pide de nuevo", log::shown("pedido", to_string(id)));
      queue_.mark_pending(id);
    } else if (const QueueEntry* entry = queue_.mark_ready(id, std::move(*result))) {
      hold_file(*entry->track, entry->query);
    } else {
      QUELVO_LOG(Debug, LOG_TARGET, "pedido resuelto pero ya no está en la cola", log::shown("pedido", to_string(id)));
    }
  }
  pump();
}

void Engine::fail_request(RequestId id, const resolver::ResolveError& err) {
  const std::string err_text = err.text();
  log::info(LOG_TARGET, "no se pudo resolver", {log::shown("pedido", to_string(id)), log::shown("motivo", err_text)});
  if (auto removed = queue_.remove(id))
    notify(NoticeLevel::Warning, compose_notice("{}: {}", {removed->requester.view(), own(err_text)}));
  else
    notify(NoticeLevel::Warning, err_text);
  if (err.is(resolver::ResolveErrorKind::YtdlpMissing)) update_shared([](SharedState& s) { s.ytdlp_missing = true; });
}

void Engine::hold_file(const resolver::ResolvedTrack& track, const SongQuery& query) {
  ++file_holders_[track.path];
  held_answers_.try_emplace(query, track);
}

bool Engine::release_file(const std::filesystem::path& path) {
  auto it = file_holders_.find(path);
  if (it != file_holders_.end()) {
    if (--it->second > 0) return false;
    file_holders_.erase(it);
    std::erase_if(held_answers_, [&](const auto& answer) { return answer.second.path == path; });
  }
  return true;
}

std::optional<std::size_t> Engine::ready_index(std::uint64_t play) const {
  for (std::size_t i = 0; i < ready_.size(); ++i)
    if (ready_[i].play == play) return i;
  return std::nullopt;
}

void Engine::drop_ready_track(std::size_t index) {
  if (index >= ready_.size()) return;
  ReadyTrack track = std::move(ready_[index]);
  ready_.erase(ready_.begin() + static_cast<std::ptrdiff_t>(index));
  if (!release_file(track.path)) return;  // another request still needs it
  if (auto ec = delete_file(track.path))
    QUELVO_LOG(Debug, LOG_TARGET, "no se pudo borrar el archivo de la pista", log::shown("err", ec.message()));
  else
    QUELVO_LOG(Debug, LOG_TARGET, "archivo borrado", log::text("titulo", track.title.view()));
}

void Engine::on_track_finished(std::uint64_t play) {
  if (auto index = ready_index(play)) drop_ready_track(*index);
  pump();
}

void Engine::clear_all() {
  for (const ReadyTrack& t : ready_)
    if (release_file(t.path)) (void)delete_file(t.path);
  ready_.clear();
  for (const QueueEntry& e : queue_.drain_all())
    if (e.status == EntryStatus::Ready && e.track && release_file(e.track->path)) (void)delete_file(e.track->path);
  // Runs under way go on for requests that are gone: a new request for the same text must not
  // wait for one of them (up to its time limit), so none holds its text any longer. Each run
  // writes into a folder of its own, so a new run for that text can go at once.
  in_flight_.clear();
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
