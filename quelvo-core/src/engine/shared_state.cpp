/*
 * Holds the out-of-line members of the window's shared record: the header's chat status text, and
 * the three updates the engine makes while holding the cell's lock.
 */
#include "engine/shared_state.hpp"

namespace quelvo::engine {

std::string_view ChatStatus::shown() const noexcept {
  switch (kind_) {
    case Kind::Idle: return "Desconectado";
    case Kind::Connecting: return "Conectando…";
    case Kind::Connected: return "Conectado";
    case Kind::Disconnected: return reason_.view();
  }
  return "";
}

void SharedState::apply_snapshot(EngineSnapshot snapshot) {
  queue_rows = std::move(snapshot.queue_rows);
  // Titles compare by text, so a different song with the same title also keeps the old position
  // unless the caller resets it.
  if (now_playing && snapshot.now_playing && now_playing->title == snapshot.now_playing->title) {
    const auto position = now_playing->position;
    now_playing = std::move(snapshot.now_playing);
    now_playing->position = position;
  } else {
    now_playing = std::move(snapshot.now_playing);
  }
}

void SharedState::clear_tracks() {
  now_playing.reset();
  queue_rows.clear();
}

void SharedState::push_notice(Notice notice) {
  while (notices.size() >= MAX_NOTICES) notices.pop_front();
  notices.push_back(std::move(notice));
}

}  // namespace quelvo::engine
