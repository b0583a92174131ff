#pragma once
// Reading a Config from a TOML document. Pure; any thread.
#include <expected>
#include <string>
#include <string_view>

#include "config/config.hpp"

namespace quelvo::config {

// The record the document describes: unknown tables and keys are ignored, missing ones take
// their defaults, values are not range-checked (that is `Config::sanitize`'s job). A syntax
// error (a key defined twice among them) or a value of the wrong shape gives an error text that
// names the line and column. Never throws.
std::expected<Config, std::string> deserialize_config(std::string_view document);

}  // namespace quelvo::config
