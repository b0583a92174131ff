/*
 * Maps each UrlError to the short Spanish text shown to the user.
 */
#include "url/url.hpp"

namespace quelvo::url {

std::string_view url_error_text(UrlError e) noexcept {
  switch (e) {
    case UrlError::MissingScheme: return "falta el esquema de la dirección";
    case UrlError::MissingHost: return "falta el servidor de la dirección";
    case UrlError::InvalidPort: return "el puerto no es válido";
    case UrlError::InvalidIpv4: return "la dirección IPv4 no es válida";
    case UrlError::InvalidIpv6: return "la dirección IPv6 no es válida";
    case UrlError::InvalidDomain: return "el nombre de dominio no es válido";
    case UrlError::ForbiddenHostCodePoint: return "el servidor contiene caracteres no permitidos";
  }
  // Reached only for a value outside the enumerators, such as an integer cast to UrlError.
  return "la dirección no es válida";
}

}  // namespace quelvo::url
