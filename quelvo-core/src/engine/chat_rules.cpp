// The engine's reaction to the chat relay client's messages: connection state, and the
// request rules for every chat comment.
#include <chrono>
#include <type_traits>
#include <variant>

#include "engine/engine.hpp"
#include "engine/request.hpp"
#include "engine/rules.hpp"
#include "log/log.hpp"

namespace quelvo::engine {

void Engine::handle_chat_msg(chat::ChatMsg msg) {
  std::visit(
      [&](auto& m) {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, chat::ChatMsg::Connecting>) {
          QUELVO_LOG(Debug, LOG_TARGET, "conectando con TikFinity", log::shown("attempt", m.attempt));
          // A Connecting report that arrives while already Connected leaves the status as it is.
          if (chat_status_.kind() != ChatStatus::Kind::Connected) set_chat_status(ChatStatus::connecting());
        } else if constexpr (std::is_same_v<M, chat::ChatMsg::Connected>) {
          log::info(LOG_TARGET, "conectado con TikFinity");
          set_chat_status(ChatStatus::connected());
          notify(NoticeLevel::Success, "Conectado al chat.");
        } else if constexpr (std::is_same_v<M, chat::ChatMsg::Disconnected>) {
          log::warn(LOG_TARGET, "sin conexión con el chat", {log::shown("reason", m.reason)});
          // The reason is logged before it is moved into the status.
          set_chat_status(ChatStatus::disconnected(SharedText(std::move(m.reason))));
        } else if constexpr (std::is_same_v<M, chat::ChatMsg::NotTikFinity>) {
          log::error(LOG_TARGET, "el puerto responde pero no habla el protocolo de TikFinity");
          set_chat_status(ChatStatus::disconnected(SharedText("Ese puerto responde, pero no es TikFinity.")));
        } else if constexpr (std::is_same_v<M, chat::ChatMsg::Event>) {
          // An event with no data is ignored.
          if (m.data) handle_chat_event(*m.data);
        }
      },
      msg.value);
}

void Engine::handle_chat_event(const chat::ChatData& data) {
  // Anything that is not a command is dropped silently; other parse failures are logged only at
  // debug level.
  auto parsed = parse_request(config_.command.prefix, config_.command.allow_urls, data.comment);
  if (!parsed) {
    if (parsed.error() != RequestParseError::NotCommand)
      QUELVO_LOG(Debug, LOG_TARGET, "comando descartado", log::shown("err", text(parsed.error())));
    return;
  }

  const std::string_view user_key = user_key_of(data);
  const std::string_view requester = requester_of(data);
  // The queue stats are taken once, before the rules, and both the per-user and length checks read
  // from them.
  const auto stats = queue_.stats(user_key);

  // The rules run in a fixed order, and the first one that denies wins: role, unknown user,
  // cooldown, per-user limit, queue length. A viewer who is still cooling down when the queue is
  // also full is told Cooldown.
  std::optional<DenyReason> denied = check_role(data, min_role_);
  if (!denied && user_key.empty()) denied = DenyReason::UnknownUser;
  // A cooldown of zero turns the rule off, with no map lookup.
  if (!denied && user_cooldown_seconds_ != 0) {
    if (auto it = cooldowns_.find(user_key); it != cooldowns_.end()) {
      const auto now = ports_.now();
      // If the stored time is not earlier than now, the elapsed time counts as zero and the viewer
      // is still cooling down.
      const auto elapsed = now > it->second ? now - it->second : std::chrono::steady_clock::duration::zero();
      // Example: with a 30 s cooldown and the last acceptance 12 s ago, 12 < 30 gives Cooldown.
      if (elapsed < std::chrono::seconds(user_cooldown_seconds_)) denied = DenyReason::Cooldown;
    }
  }
  if (!denied && stats.user_count >= max_per_user_) denied = DenyReason::AlreadyQueued;
  if (!denied && stats.length >= max_queue_) denied = DenyReason::QueueFull;
  if (denied) {
    refuse(*denied, requester);
    return;
  }

  SharedText requester_text(requester);
  // The queue keeps its own limits, so a push can still fail after the checks above have passed.
  auto pushed = queue_.push(SharedText(user_key), requester_text, *parsed);
  if (!pushed) {
    if (pushed.error() == PushError::Full) {
      log::info(LOG_TARGET, "pedido denegado: la cola está llena", {log::text("user", requester)});
      notify(NoticeLevel::Info, compose_notice("{}: la cola está llena", {requester}));
    } else {
      log::info(LOG_TARGET, "pedido denegado: ya tiene uno en la cola", {log::text("user", requester)});
    }
    return;
  }

  // The cooldown starts only on acceptance; a refused request does not restart it.
  record_cooldown(user_key);
  log::info(LOG_TARGET, "pedido encolado", {log::text("user", requester), log::shown("pedido", to_string(*pushed))});
  notify(NoticeLevel::Info, compose_notice("{} pidió «{}»", {requester, parsed->text}));
  // Lets the scheduler start resolving the new entry.
  pump();
}

// A role that cannot be verified warns once per engine and is then only logged. RoleTooLow and
// QueueFull also reach the streamer as a notice, and every other reason is only logged.
void Engine::refuse(DenyReason reason, std::string_view requester) {
  if (reason == DenyReason::RoleUnverifiable) {
    if (!follow_role_warned_) {
      follow_role_warned_ = true;
      log::warn(LOG_TARGET, "TikFinity no manda este campo: se deniega", {log::shown("field", "followRole")});
      notify(NoticeLevel::Warning,
             "TikFinity no manda el nivel de los espectadores: no se puede filtrar por seguidores.");
    }
    log::info(LOG_TARGET, "pedido denegado: nivel no verificable", {log::text("user", requester)});
    return;
  }
  log::info(LOG_TARGET, "pedido denegado", {log::text("user", requester), log::shown("motivo", text(reason))});
  if (reason == DenyReason::RoleTooLow || reason == DenyReason::QueueFull)
    notify(NoticeLevel::Info, compose_notice("{}: {}", {requester, own(text(reason))}));
}

// Updates or adds the viewer's time, and prunes the map only after it grows past
// COOLDOWN_PRUNE_THRESHOLD, so most calls cost a single lookup.
void Engine::record_cooldown(std::string_view user_key) {
  const auto now = ports_.now();
  if (auto it = cooldowns_.find(user_key); it != cooldowns_.end()) it->second = now;
  else cooldowns_.emplace(std::string(user_key), now);
  if (cooldowns_.size() <= COOLDOWN_PRUNE_THRESHOLD) return;
  // A viewer whose cooldown has run out needs no entry: an absent key passes the rule.
  const auto limit = std::chrono::seconds(user_cooldown_seconds_);
  std::erase_if(cooldowns_, [&](const auto& kv) {
    const auto elapsed = now > kv.second ? now - kv.second : std::chrono::steady_clock::duration::zero();
    // The cast truncates to whole seconds: 29.9 s against a 30 s limit counts as 29 and is kept.
    return std::chrono::duration_cast<std::chrono::seconds>(elapsed) >= limit;
  });
}

}  // namespace quelvo::engine
