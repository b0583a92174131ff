#pragma once
// The short form in which error texts show a path: its last two components after ".../".
// Pure; any thread.
#include <filesystem>
#include <string>

namespace quelvo::config {

// ".../quelvo/logs" for ~/.config/quelvo/logs; ".../x" for a one-component path; ".../" for an
// empty one. The root shows as "/", the current folder as ".", the parent as ".."; bytes that
// are not UTF-8 become U+FFFD.
std::string short_display_path(const std::filesystem::path& path);

}  // namespace quelvo::config
