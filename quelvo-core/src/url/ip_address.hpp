#pragma once
// IPv4 and IPv6 address parsing and serialisation of the URL Standard. Pure functions.
#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "url/url.hpp"

namespace quelvo::url::detail {

// Whether an ASCII domain's last label is a number, which makes the host an IPv4 address.
bool ends_in_a_number(std::string_view domain) noexcept;

// Dotted, with 1 to 4 parts in decimal, octal ("0" prefix) or hex ("0x" prefix).
std::expected<std::uint32_t, UrlError> parse_ipv4(std::string_view input) noexcept;
std::string serialise_ipv4(std::uint32_t address);

using Ipv6Address = std::array<std::uint16_t, 8>;
// The text between the brackets.
std::expected<Ipv6Address, UrlError> parse_ipv6(std::string_view input) noexcept;
// Lower-case hex pieces, the first longest run of two or more zero pieces written "::"; no brackets.
std::string serialise_ipv6(const Ipv6Address& address);

}  // namespace quelvo::url::detail
