#pragma once
// The request rules' pure parts: who a chat comment comes from, and why a request is refused.
// Any thread may call these; the engine thread does, once per chat comment.
#include <cstdint>
#include <optional>
#include <string_view>

#include "chat/decode.hpp"
#include "config/config.hpp"

namespace quelvo::engine {

enum class DenyReason : std::uint8_t {
  RoleTooLow = 0,
  RoleUnverifiable = 1,
  UnknownUser = 2,
  Cooldown = 3,
  AlreadyQueued = 4,
  QueueFull = 5,
};

// The Spanish text of each reason.
std::string_view text(DenyReason reason) noexcept;

// The key that counts a viewer (cooldowns, per-viewer limit): uniqueId, else userId.
std::string_view user_key_of(const chat::ChatData& data) noexcept;
// The name shown for a viewer: nickname, else uniqueId, else userId (possibly empty).
std::string_view requester_of(const chat::ChatData& data) noexcept;

// The role rule alone: nothing when it passes. Moderators and the host always pass.
std::optional<DenyReason> check_role(const chat::ChatData& data, config::MinRole min_role) noexcept;

}  // namespace quelvo::engine
