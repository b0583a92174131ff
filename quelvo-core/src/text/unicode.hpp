#pragma once
// Unicode character classes, UTF-8 decoding and full case mappings.
// Pure functions: any thread may call them; nothing is owned or shared.
#include <cstddef>
#include <string>
#include <string_view>

namespace quelvo::text {

inline constexpr char32_t REPLACEMENT_CHARACTER = U'\uFFFD';

// The Unicode White_Space property.
bool is_white_space(char32_t c) noexcept;
// U+0000 to U+001F and U+007F to U+009F.
bool is_control(char32_t c) noexcept;
// U+061C, U+200E, U+200F, U+202A to U+202E and U+2066 to U+2069.
bool is_direction_mark(char32_t c) noexcept;

// Whether the bytes are well-formed UTF-8 (no surrogates, no overlong forms, at most U+10FFFF).
bool is_valid_utf8(std::string_view bytes) noexcept;
// The same for the first bytes of a longer text: a sequence cut short by their end is no fault.
bool is_valid_utf8_start(std::string_view bytes) noexcept;

// Decodes the scalar at `pos`, advancing `pos`; an ill-formed sequence yields U+FFFD and
// advances past its maximal subpart (as the Unicode and WHATWG decoders do).
char32_t next_scalar(std::string_view bytes, std::size_t& pos) noexcept;

// The whole text decoded, ill-formed sequences replaced by U+FFFD.
std::u32string decode_utf8(std::string_view bytes);
// The bytes with every ill-formed sequence replaced by U+FFFD, as UTF-8.
std::string to_valid_utf8(std::string_view bytes);

void append_utf8(std::string& out, char32_t c);
std::string encode_utf8(std::u32string_view scalars);

// Number of Unicode scalar values (an ill-formed sequence counts as one U+FFFD).
std::size_t scalar_count(std::string_view bytes) noexcept;

// Full (context-free, root locale) Unicode case mappings; ill-formed input is first made valid.
std::string to_lower(std::string_view utf8);
std::string to_upper(std::string_view utf8);

}  // namespace quelvo::text
