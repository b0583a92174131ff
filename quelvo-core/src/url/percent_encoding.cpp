/*
 * Tests each byte against the URL Standard's percent-encode sets, which are built as nested
 * supersets. It writes the bytes that fall in the set as upper-case %XX and decodes valid %XX
 * escapes back into bytes. A code point is encoded through its UTF-8 bytes, and each byte is
 * tested on its own.
 */
#include "url/percent_encoding.hpp"

#include "text/unicode.hpp"

namespace quelvo::url::detail {

bool is_ascii_hex_digit(char32_t c) noexcept {
  return is_ascii_digit(c) || (c >= U'a' && c <= U'f') || (c >= U'A' && c <= U'F');
}
bool is_ascii_digit(char32_t c) noexcept { return c >= U'0' && c <= U'9'; }
bool is_ascii_alpha(char32_t c) noexcept { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }

bool in_encode_set(unsigned char b, EncodeSet set) noexcept {
  // Each set is the one before it plus a few code points, so fall through from the widest.
  if (b <= 0x1F || b > 0x7E) return true;
  switch (set) {
    case EncodeSet::C0Control:
      return false;
    case EncodeSet::Fragment:
      return b == ' ' || b == '"' || b == '<' || b == '>' || b == '`';
    case EncodeSet::SpecialQuery:
      if (b == '\'') return true;
      [[fallthrough]];
    case EncodeSet::Query:
      return b == ' ' || b == '"' || b == '#' || b == '<' || b == '>';
    case EncodeSet::Component:
      if (b == '$' || b == '%' || b == '&' || b == '+' || b == ',') return true;
      [[fallthrough]];
    case EncodeSet::Userinfo:
      // The range '[' to '^' covers '[', '\', ']' and '^'.
      if (b == '/' || b == ':' || b == ';' || b == '=' || b == '@' || (b >= '[' && b <= '^') || b == '|')
        return true;
      [[fallthrough]];
    case EncodeSet::Path:
      return b == ' ' || b == '"' || b == '#' || b == '<' || b == '>' || b == '?' || b == '^' || b == '`' ||
             b == '{' || b == '}';
  }
  return false;
}

namespace {
constexpr char HEX[] = "0123456789ABCDEF";

int hex_value(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

void append_percent_encoded(std::string& out, std::string_view utf8, EncodeSet set) {
  for (char ch : utf8) {
    const auto b = static_cast<unsigned char>(ch);
    if (in_encode_set(b, set)) {
      out += '%';
      // The high nibble gives the first digit and the low nibble the second: 'é', as the UTF-8
      // bytes 0xC3 0xA9, becomes "%C3%A9".
      out += HEX[b >> 4];
      out += HEX[b & 0xF];
    } else {
      out += ch;
    }
  }
}

void append_percent_encoded(std::string& out, char32_t c, EncodeSet set) {
  // An ASCII code point is its own single UTF-8 byte, so no temporary string is needed.
  if (c < 0x80) {
    const char ch = static_cast<char>(c);
    append_percent_encoded(out, std::string_view(&ch, 1), set);
    return;
  }
  std::string bytes;
  text::append_utf8(bytes, c);
  append_percent_encoded(out, bytes, set);
}

std::string percent_decode(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // The escape needs two bytes after the '%'. A '%' near the end, or one followed by non-hex
    // bytes such as "%zz", is copied unchanged.
    if (bytes[i] == '%' && i + 2 < bytes.size()) {
      const int hi = hex_value(bytes[i + 1]);
      const int lo = hex_value(bytes[i + 2]);
      if (hi >= 0 && lo >= 0) {
        // For example "%2f" becomes '/'; either case of hex digit is accepted.
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += bytes[i];
  }
  return out;
}

}  // namespace quelvo::url::detail
