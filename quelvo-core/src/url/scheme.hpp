#pragma once
// The special schemes of the URL Standard. Pure functions.
#include <string_view>

namespace quelvo::url::detail {

// ftp, file, http, https, ws or wss (already lower-case).
bool is_special_scheme(std::string_view scheme) noexcept;

}  // namespace quelvo::url::detail
