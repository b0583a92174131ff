#pragma once
// What the settings panel shows of where the yt-dlp in use comes from: one value, worked out
// when the path text changes, that carries the path field's hint and tooltip, the status line
// and the folder "Examinar…" opens in, so a frame asks nothing of the disk or the rule.
// Detection looks at the disk and runs on the GUI thread; describing is pure.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "resolver/location.hpp"

namespace quelvo::ui {

using YtdlpLocation = resolver::YtdlpLocation;

struct YtdlpLocationShown {
  YtdlpLocation location;
  std::string hint;                                   // the detected path; empty for Manual
  std::optional<std::string> tooltip;                 // the location's path; none for NotFound
  std::string_view status_line;
  std::optional<std::filesystem::path> browse_from;   // none for a root, a bare name or NotFound
};

// Everything the panel shows of `location`.
YtdlpLocationShown describe_ytdlp(YtdlpLocation location);
// The location for the path text (YtdlpLocation::detect: trimmed text as Manual, else the copy
// next to the executable, else the PATH, else NotFound), described.
YtdlpLocationShown detect_ytdlp(std::string_view path_text);

// A path as display text (U+FFFD for what cannot be represented).
std::string display_path(const std::filesystem::path& path);

}  // namespace quelvo::ui
