/*
 * Parses the text between an IPv6 host's brackets into eight 16-bit pieces and writes them back.
 * Parsing fills pieces left to right, notes in compress where "::" stood, lets a dotted IPv4 tail
 * fill two pieces, then swaps the pieces after compress to the end. Writing drops leading zeros
 * and shortens the first longest run of two or more zero pieces to "::".
 */
#include "url/ip_address.hpp"

#include <optional>

#include "url/percent_encoding.hpp"

namespace quelvo::url::detail {
namespace {

unsigned hex_digit_value(char c) noexcept {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  return static_cast<unsigned>(c - 'A' + 10);
}

}  // namespace

std::expected<Ipv6Address, UrlError> parse_ipv6(std::string_view input) noexcept {
  const auto fail = std::unexpected(UrlError::InvalidIpv6);
  Ipv6Address address{};
  std::size_t piece = 0;
  std::optional<std::size_t> compress;
  std::size_t p = 0;
  // Past the end this yields -1, which matches no character, so each test below also copes with
  // the end.
  const auto at = [&](std::size_t i) -> int {
    return i < input.size() ? static_cast<unsigned char>(input[i]) : -1;
  };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return fail;
    p += 2;
    compress = ++piece;
  }
  while (at(p) != -1) {
    if (piece == 8) return fail;
    if (at(p) == ':') {
      // A piece's own colon is consumed after it, so a colon here is the second of "::"; a second
      // "::" fails.
      if (compress) return fail;
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    // Four digits at most: a fifth is left under p and fails below as an unexpected character.
    while (length < 4 && at(p) != -1 && is_ascii_hex_digit(static_cast<char32_t>(at(p)))) {
      value = value * 0x10 + hex_digit_value(input[p]);
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      // An embedded IPv4 address fills the last two pieces.
      if (length == 0) return fail;
      // The digits just read were the first IPv4 number, so p goes back to read them as decimal.
      p -= length;
      if (piece > 6) return fail;
      int numbers_seen = 0;
      while (at(p) != -1) {
        std::optional<unsigned> ipv4_piece;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) ++p;
          else return fail;
        }
        if (at(p) == -1 || !is_ascii_digit(static_cast<char32_t>(at(p)))) return fail;
        while (at(p) != -1 && is_ascii_digit(static_cast<char32_t>(at(p)))) {
          const unsigned number = static_cast<unsigned>(at(p) - '0');
          // A number with a leading zero, such as "01", fails.
          if (!ipv4_piece) ipv4_piece = number;
          else if (*ipv4_piece == 0) return fail;
          else ipv4_piece = *ipv4_piece * 10 + number;
          if (*ipv4_piece > 255) return fail;
          ++p;
        }
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return fail;
      break;
    }
    if (at(p) == ':') {
      ++p;
      if (at(p) == -1) return fail;
    } else if (at(p) != -1) {
      return fail;
    }
    address[piece] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  if (compress) {
    std::size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return fail;
  }
  return address;
}

std::string serialise_ipv6(const Ipv6Address& address) {
  // The first longest run of at least two zero pieces is compressed.
  std::optional<std::size_t> compress;
  // best starts at 1 so a lone zero piece is never compressed, and the strict > keeps the first of
  // equally long runs; 1:0:0:2:0:0:0:3 picks the longer run and is written "1:0:0:2::3".
  std::size_t best = 1;
  for (std::size_t i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best) {
      best = j - i;
      compress = i;
    }
    i = j;
  }
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out;
  bool ignore_zero = false;
  for (std::size_t i = 0; i < 8; ++i) {
    if (ignore_zero && address[i] == 0) continue;
    ignore_zero = false;
    if (compress == i) {
      out += i == 0 ? "::" : ":";
      ignore_zero = true;
      continue;
    }
    const unsigned v = address[i];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned d = (v >> shift) & 0xF;
      if (d != 0 || started || shift == 0) {
        out += HEX[d];
        started = true;
      }
    }
    if (i != 7) out += ':';
  }
  return out;
}

}  // namespace quelvo::url::detail
