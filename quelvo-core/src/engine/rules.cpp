/*
 * Gives the Spanish text of each refusal, picks a viewer's counting key and shown name from the
 * decoded chat data, and applies the minimum-role rule; all three are stateless reads of
 * chat::ChatData.
 */
#include "engine/rules.hpp"

namespace quelvo::engine {

std::string_view text(DenyReason reason) noexcept {
  switch (reason) {
    case DenyReason::RoleTooLow: return "tu nivel no alcanza para pedir canciones";
    case DenyReason::RoleUnverifiable: return "no se pudo verificar tu nivel";
    case DenyReason::UnknownUser: return "no se pudo identificar quién pidió";
    case DenyReason::Cooldown: return "espera un poco antes de pedir otra";
    case DenyReason::AlreadyQueued: return "ya tienes un pedido en la cola";
    case DenyReason::QueueFull: return "la cola está llena, intenta más tarde";
  }
  return "";
}

std::string_view user_key_of(const chat::ChatData& data) noexcept {
  // An empty uniqueId falls back to userId, which may itself be empty.
  return data.uniqueId.empty() ? std::string_view(data.userId) : std::string_view(data.uniqueId);
}

std::string_view requester_of(const chat::ChatData& data) noexcept {
  if (!data.nickname.empty()) return data.nickname;
  if (!data.uniqueId.empty()) return data.uniqueId;
  return data.userId;
}

std::optional<DenyReason> check_role(const chat::ChatData& data, config::MinRole min_role) noexcept {
  if (data.isModerator || data.isHost) return std::nullopt;
  switch (min_role) {
    case config::MinRole::Todos: return std::nullopt;
    case config::MinRole::Seguidores:
      // An unknown follow role is reported as unverifiable rather than too low, so the viewer
      // learns the check could not be made.
      if (!data.followRole.has_value()) return DenyReason::RoleUnverifiable;
      // A follow role of zero or below counts as not following.
      if (*data.followRole <= 0) return DenyReason::RoleTooLow;
      return std::nullopt;
    case config::MinRole::Suscriptores:
      // Only isSubscriber is consulted at this level; followRole plays no part.
      if (!data.isSubscriber) return DenyReason::RoleTooLow;
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace quelvo::engine
