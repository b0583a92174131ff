#pragma once
// Percent-encode sets and percent-decoding of the URL Standard. Pure functions.
#include <string>
#include <string_view>

namespace quelvo::url::detail {

enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo, Component };

// Whether the byte (an ASCII code point, or any byte of a non-ASCII one) is in the set.
bool in_encode_set(unsigned char byte, EncodeSet set) noexcept;

// Appends the UTF-8 form of `c`, each byte in `set` written as %XX (upper-case hex).
void append_percent_encoded(std::string& out, char32_t c, EncodeSet set);
// Appends the bytes of `utf8`, each byte in `set` written as %XX.
void append_percent_encoded(std::string& out, std::string_view utf8, EncodeSet set);

// "%XX" with two hex digits becomes the byte; every other byte stays as it is.
std::string percent_decode(std::string_view bytes);

bool is_ascii_hex_digit(char32_t c) noexcept;
bool is_ascii_digit(char32_t c) noexcept;
bool is_ascii_alpha(char32_t c) noexcept;

}  // namespace quelvo::url::detail
