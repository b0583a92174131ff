/*
 * Classifies code points and converts between UTF-8, scalar values and, for case mapping, ICU's
 * UTF-16. next_scalar is the one decoder that validation, repair, decoding and counting all step
 * through; as it returns U+FFFD for errors too, callers spot a real U+FFFD by the bytes it
 * consumed. append_utf8 is the one encoder, turning surrogates and values above U+10FFFF into
 * U+FFFD. Case mapping repairs its input, converts it to UTF-16, maps it and converts back.
 */
#include "text/unicode.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <vector>

namespace quelvo::text {

bool is_white_space(char32_t c) noexcept {
  // Values above U+10FFFF are refused before the cast to ICU's UChar32.
  return c <= 0x10FFFF && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

bool is_control(char32_t c) noexcept { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

bool is_direction_mark(char32_t c) noexcept {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

// Requires pos < s.size(), since the lead byte is read unchecked. Bytes 80 to C1 and F5 to FF
// never lead a sequence and consume one byte.
char32_t next_scalar(std::string_view s, std::size_t& pos) noexcept {
  const auto n = s.size();
  const auto b0 = static_cast<unsigned char>(s[pos]);
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  int len = 0;
  char32_t cp = 0;
  // Range for the next continuation byte; the lead narrows it for the first one only: E0 needs A0
  // to BF and F0 needs 90 to BF (no overlong forms), ED needs 80 to 9F (no surrogates), F4 needs
  // 80 to 8F (nothing above U+10FFFF).
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    ++pos;
    return REPLACEMENT_CHARACTER;
  }
  std::size_t p = pos + 1;
  for (int i = 1; i < len; ++i, ++p) {
    if (p >= n) {
      // A missing or bad byte is left unconsumed for the next call: E2 82 41 yields U+FFFD with
      // pos on the 41, which then decodes as "A".
      pos = p;
      return REPLACEMENT_CHARACTER;
    }
    const auto b = static_cast<unsigned char>(s[p]);
    if (b < lo || b > hi) {
      pos = p;
      return REPLACEMENT_CHARACTER;
    }
    lo = 0x80;
    hi = 0xBF;
    cp = (cp << 6) | (b & 0x3F);
  }
  pos = p;
  return cp;
}

bool is_valid_utf8(std::string_view s) noexcept {
  std::size_t pos = 0;
  while (pos < s.size()) {
    const std::size_t start = pos;
    const char32_t c = next_scalar(s, pos);
    // An ill-formed subpart can also span three bytes, as F0 90 80 cut short does, so the bytes
    // are compared as well as the length.
    if (c == REPLACEMENT_CHARACTER) {
      // A genuine U+FFFD is three bytes EF BF BD.
      if (pos - start != 3 || s.substr(start, 3) != "\xEF\xBF\xBD") return false;
    }
  }
  return true;
}

bool is_valid_utf8_start(std::string_view s) noexcept {
  std::size_t pos = 0;
  while (pos < s.size()) {
    const std::size_t start = pos;
    const char32_t c = next_scalar(s, pos);
    if (c != REPLACEMENT_CHARACTER || (pos - start == 3 && s.substr(start, 3) == "\xEF\xBF\xBD")) continue;
    // The maximal subpart of a sequence that a lead byte opens runs to the end only when the
    // bytes ran out before the sequence did.
    const auto lead = static_cast<unsigned char>(s[start]);
    // The first ill-formed sequence decides: 41 E2 82 is a valid start, but E2 41 stops before the
    // end and a final lone 80 is no lead byte.
    return pos == s.size() && lead >= 0xC2 && lead <= 0xF4;
  }
  return true;
}

std::u32string decode_utf8(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  std::size_t pos = 0;
  while (pos < s.size()) out.push_back(next_scalar(s, pos));
  return out;
}

void append_utf8(std::string& out, char32_t c) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = REPLACEMENT_CHARACTER;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string encode_utf8(std::u32string_view scalars) {
  std::string out;
  out.reserve(scalars.size());
  for (char32_t c : scalars) append_utf8(out, c);
  return out;
}

std::string to_valid_utf8(std::string_view s) {
  // Otherwise each ill-formed subpart becomes the three bytes EF BF BD, so the result can be
  // longer than the input.
  if (is_valid_utf8(s)) return std::string(s);
  std::string out;
  out.reserve(s.size() + 8);
  std::size_t pos = 0;
  while (pos < s.size()) append_utf8(out, next_scalar(s, pos));
  return out;
}

std::size_t scalar_count(std::string_view s) noexcept {
  std::size_t count = 0, pos = 0;
  while (pos < s.size()) {
    next_scalar(s, pos);
    ++count;
  }
  return count;
}

namespace {

using CaseFn = int32_t (*)(UChar*, int32_t, const UChar*, int32_t, const char*, UErrorCode*);

std::string map_case(std::string_view utf8, CaseFn fn) {
  const std::string valid = to_valid_utf8(utf8);
  if (valid.empty()) return {};
  UErrorCode err = U_ZERO_ERROR;
  int32_t u16len = 0;
  // This first call only measures the UTF-16 length; the overflow status it leaves is cleared
  // before the real conversion.
  u_strFromUTF8(nullptr, 0, &u16len, valid.data(), static_cast<int32_t>(valid.size()), &err);
  err = U_ZERO_ERROR;
  std::vector<UChar> src(static_cast<std::size_t>(u16len) + 1);
  u_strFromUTF8(src.data(), u16len + 1, nullptr, valid.data(), static_cast<int32_t>(valid.size()), &err);
  if (U_FAILURE(err)) return valid;
  // Full mappings can grow a text up to three times.
  std::vector<UChar> dst(static_cast<std::size_t>(u16len) * 3 + 4);
  err = U_ZERO_ERROR;
  int32_t dlen = fn(dst.data(), static_cast<int32_t>(dst.size()), src.data(), u16len, "", &err);
  // On overflow dlen holds the length needed, so one retry at that size suffices; any other
  // failure returns the repaired input unmapped.
  if (err == U_BUFFER_OVERFLOW_ERROR) {
    dst.resize(static_cast<std::size_t>(dlen) + 1);
    err = U_ZERO_ERROR;
    dlen = fn(dst.data(), static_cast<int32_t>(dst.size()), src.data(), u16len, "", &err);
  }
  if (U_FAILURE(err)) return valid;
  std::string out;
  int32_t u8len = 0;
  err = U_ZERO_ERROR;
  u_strToUTF8(nullptr, 0, &u8len, dst.data(), dlen, &err);
  out.resize(static_cast<std::size_t>(u8len));
  err = U_ZERO_ERROR;
  // out has exactly u8len bytes and no room for a terminator, so ICU's not-terminated warning is
  // expected.
  u_strToUTF8(out.data(), u8len, nullptr, dst.data(), dlen, &err);
  if (U_FAILURE(err) && err != U_STRING_NOT_TERMINATED_WARNING) return valid;
  return out;
}

}  // namespace

std::string to_lower(std::string_view utf8) { return map_case(utf8, &u_strToLower); }
std::string to_upper(std::string_view utf8) { return map_case(utf8, &u_strToUpper); }

}  // namespace quelvo::text
