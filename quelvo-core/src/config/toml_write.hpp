#pragma once
// Our TOML writer for a Config: fixed layout, every table and key in record order.
// Pure; any thread.
#include <expected>
#include <string>
#include <string_view>

#include "config/config.hpp"

namespace quelvo::config {

// The whole document (five tables, blank line between them, final line feed), or the
// writer's error text when the document could not be read back: a string that is not
// well-formed UTF-8, a count beyond TOML's integers, a text longer than MAX_DOCUMENT_BYTES.
std::expected<std::string, std::string> serialize_config(const Config& config);

// A TOML string for `text` (well-formed UTF-8), in the first form that fits: basic, literal,
// multi-line basic, multi-line literal, then basic (or multi-line basic) with escapes.
std::string toml_string(std::string_view text);

// The shortest decimal that reads back as the same 32-bit value, with ".0" for whole numbers.
std::string toml_float(float value);

}  // namespace quelvo::config
