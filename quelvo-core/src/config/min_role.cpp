/*
 * Maps each MinRole to its lower-case word and back; the reverse lookup compares against
 * min_role_word for each of the three roles, so both directions always agree.
 */
#include "config/config.hpp"

namespace quelvo::config {

std::string_view min_role_word(MinRole role) noexcept {
  switch (role) {
    case MinRole::Todos: return "todos";
    case MinRole::Seguidores: return "seguidores";
    case MinRole::Suscriptores: return "suscriptores";
  }
  return "todos";
}

std::optional<MinRole> min_role_from_word(std::string_view word) noexcept {
  for (MinRole r : {MinRole::Todos, MinRole::Seguidores, MinRole::Suscriptores}) {
    if (word == min_role_word(r)) return r;
  }
  return std::nullopt;
}

}  // namespace quelvo::config
