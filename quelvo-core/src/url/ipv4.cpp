/*
 * Parses and writes IPv4 hosts: the text splits on dots into at most four numbers, each decimal,
 * octal or hex and saturated, that combine into one 32-bit address, the last number filling every
 * byte the others leave.
 */
#include "url/ip_address.hpp"

#include <optional>

#include "url/percent_encoding.hpp"

namespace quelvo::url::detail {
namespace {

// Any value above 2^32 is as good as infinite here, so parsing saturates there.
constexpr std::uint64_t SATURATED = std::uint64_t{1} << 33;

std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) noexcept {
  if (input.empty()) return std::nullopt;
  unsigned radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  // Only "0x" or "0X" alone arrives here empty, and it reads as zero.
  if (input.empty()) return 0;
  std::uint64_t value = 0;
  for (char ch : input) {
    unsigned digit;
    if (ch >= '0' && ch <= '9') digit = static_cast<unsigned>(ch - '0');
    else if (ch >= 'a' && ch <= 'f') digit = static_cast<unsigned>(ch - 'a' + 10);
    else if (ch >= 'A' && ch <= 'F') digit = static_cast<unsigned>(ch - 'A' + 10);
    else return std::nullopt;
    // Hex letters are read in every radix and refused here, so "08" and "1a" both fail.
    if (digit >= radix) return std::nullopt;
    value = value * radix + digit;
    // Capping at 2^33 keeps value * 16 + 15 inside 64 bits and still fails every range check,
    // whose highest limit is 2^32.
    if (value > SATURATED) value = SATURATED;
  }
  return value;
}

// Splits at every dot into at most `N` parts; returns how many there are, or N + 1 when there are more.
template <std::size_t N>
std::size_t split_on_dots(std::string_view s, std::string_view (&parts)[N]) noexcept {
  std::size_t count = 0;
  std::size_t start = 0;
  for (;;) {
    // An N+1-th part about to start returns N + 1 at once, telling the caller there are too many.
    if (count == N) return N + 1;
    const auto dot = s.find('.', start);
    if (dot == std::string_view::npos) {
      parts[count++] = s.substr(start);
      return count;
    }
    parts[count++] = s.substr(start, dot - start);
    start = dot + 1;
  }
}

}  // namespace

bool ends_in_a_number(std::string_view domain) noexcept {
  // The last label, ignoring one trailing dot.
  if (domain.ends_with('.')) domain.remove_suffix(1);
  const auto dot = domain.rfind('.');
  const auto last = dot == std::string_view::npos ? domain : domain.substr(dot + 1);
  if (last.empty()) return false;
  bool all_digits = true;
  for (char ch : last) all_digits = all_digits && is_ascii_digit(static_cast<unsigned char>(ch));
  // An all-digit label counts however long; any other only if it parses as a number, such as
  // "0x1f".
  if (all_digits) return true;
  return parse_ipv4_number(last).has_value();
}

std::expected<std::uint32_t, UrlError> parse_ipv4(std::string_view input) noexcept {
  std::string_view parts[5];
  std::size_t count = split_on_dots(input, parts);
  if (count > 5) return std::unexpected(UrlError::InvalidIpv4);
  // One trailing dot is allowed.
  if (parts[count - 1].empty() && count > 1) --count;
  // One trailing dot was dropped above: "1.2.3.4." parses as four parts, while "1.2.3.4.5" keeps
  // five and fails.
  if (count > 4) return std::unexpected(UrlError::InvalidIpv4);
  std::uint64_t numbers[4] = {};
  for (std::size_t i = 0; i < count; ++i) {
    const auto n = parse_ipv4_number(parts[i]);
    if (!n) return std::unexpected(UrlError::InvalidIpv4);
    numbers[i] = *n;
  }
  for (std::size_t i = 0; i + 1 < count; ++i)
    if (numbers[i] > 255) return std::unexpected(UrlError::InvalidIpv4);
  if (numbers[count - 1] >= (std::uint64_t{1} << (8 * (5 - count)))) return std::unexpected(UrlError::InvalidIpv4);
  std::uint64_t address = numbers[count - 1];
  for (std::size_t i = 0; i + 1 < count; ++i) address += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(address);
}

std::string serialise_ipv4(std::uint32_t address) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFF);
    if (shift != 0) out += '.';
  }
  return out;
}

}  // namespace quelvo::url::detail
