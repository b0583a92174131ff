/*
 * Gives the default ports of the URL Standard's schemes and derives from them which schemes are
 * special. Url::is_special defers to the same test.
 */
#include "url/scheme.hpp"

#include "url/url.hpp"

namespace quelvo::url {

std::optional<std::uint16_t> default_port(std::string_view scheme) noexcept {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool Url::is_special() const noexcept { return detail::is_special_scheme(scheme); }

namespace detail {

bool is_special_scheme(std::string_view scheme) noexcept {
  // The special schemes are "file" plus every scheme that has a default port.
  return scheme == "file" || default_port(scheme).has_value();
}

}  // namespace detail
}  // namespace quelvo::url
