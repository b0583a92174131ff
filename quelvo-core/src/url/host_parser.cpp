/*
 * Turns a URL's host text into a Host: bracketed text is parsed and rewritten as IPv6, a host of a
 * non-special scheme is only checked and percent-encoded, and any other is percent-decoded and
 * converted to ASCII, then read as IPv4 when its last label is a number and kept as a domain
 * otherwise.
 */
#include "url/host_parser.hpp"

#include "text/unicode.hpp"
#include "url/ip_address.hpp"
#include "url/percent_encoding.hpp"

namespace quelvo::url::detail {

bool is_forbidden_host_code_point(char32_t c) noexcept {
  switch (c) {
    case 0x00: case 0x09: case 0x0A: case 0x0D: case U' ': case U'#': case U'/': case U':':
    case U'<': case U'>': case U'?': case U'@': case U'[': case U'\\': case U']': case U'^': case U'|':
      return true;
    default:
      return false;
  }
}

bool is_forbidden_domain_code_point(char32_t c) noexcept {
  return is_forbidden_host_code_point(c) || c <= 0x1F || c == U'%' || c == 0x7F;
}

namespace {

std::expected<Host, UrlError> parse_opaque_host(std::string_view input) {
  // Every forbidden host code point is ASCII, so the UTF-8 bytes can be checked one by one.
  for (char ch : input)
    if (is_forbidden_host_code_point(static_cast<unsigned char>(ch)))
      return std::unexpected(UrlError::ForbiddenHostCodePoint);
  // The forbidden check runs first, so an empty input reaches here with nothing to refuse and
  // becomes an Empty host rather than an empty Opaque one.
  if (input.empty()) return Host{HostKind::Empty, {}};
  Host host{HostKind::Opaque, {}};
  append_percent_encoded(host.text, input, EncodeSet::C0Control);
  return host;
}

}  // namespace

std::expected<Host, UrlError> parse_host(std::string_view input, bool is_opaque) {
  if (input.starts_with('[')) {
    if (!input.ends_with(']') || input.size() < 2) return std::unexpected(UrlError::InvalidIpv6);
    const auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::unexpected(address.error());
    // The address is rewritten in its shortest form, so "[0:0::1]" becomes "[::1]".
    return Host{HostKind::Ipv6, "[" + serialise_ipv6(*address) + "]"};
  }
  if (is_opaque) return parse_opaque_host(input);
  // Percent-decoded bytes that are not UTF-8 read as U+FFFD, which domain to ASCII then refuses.
  const auto domain = text::to_valid_utf8(percent_decode(input));
  auto ascii = domain_to_ascii(domain, false);
  if (!ascii) return std::unexpected(ascii.error());
  // A numeric last label makes the host IPv4 or nothing: "a.1" fails as an invalid IPv4 address
  // instead of staying a domain.
  if (ends_in_a_number(*ascii)) {
    const auto address = parse_ipv4(*ascii);
    if (!address) return std::unexpected(address.error());
    return Host{HostKind::Ipv4, serialise_ipv4(*address)};
  }
  return Host{HostKind::Domain, std::move(*ascii)};
}

}  // namespace quelvo::url::detail
