#pragma once
// The URL Standard's host parser. Pure functions.
#include <expected>
#include <string_view>

#include "url/url.hpp"

namespace quelvo::url::detail {

// `input` is the host's text from the URL (valid UTF-8, not empty unless bracketed or opaque);
// `is_opaque` is true for a URL whose scheme is not special.
std::expected<Host, UrlError> parse_host(std::string_view input, bool is_opaque);

bool is_forbidden_host_code_point(char32_t c) noexcept;
// A forbidden host code point, a C0 control, "%" or DEL.
bool is_forbidden_domain_code_point(char32_t c) noexcept;

}  // namespace quelvo::url::detail
