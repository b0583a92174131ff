#pragma once
// Where the yt-dlp in use comes from, as the settings panel shows it, and the texts that go
// with it. Detection runs on the GUI thread; the text functions are pure.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "resolver/location.hpp"

namespace quelvo::ui {

using YtdlpLocation = resolver::YtdlpLocation;

enum class LocationKind { Manual, Included, OnPath, NotFound };

LocationKind kind_of(const YtdlpLocation& location);
// The location's path (the trimmed text for Manual); none for NotFound.
std::optional<std::filesystem::path> path_of(const YtdlpLocation& location);

// The path text trimmed of white space: Manual when something remains (the disk is not
// looked at), else the copy next to the executable, else the PATH, else NotFound.
YtdlpLocation detect_ytdlp_location(std::string_view path_text);

// A path as display text (U+FFFD for what cannot be represented).
std::string display_path(const std::filesystem::path& path);

// The path field's hint, its tooltip (none for NotFound) and the status line below it.
std::string ytdlp_hint(const YtdlpLocation& location);
std::optional<std::string> ytdlp_tooltip(const YtdlpLocation& location);
std::string_view ytdlp_status_line(LocationKind kind);

// The folder the file dialog opens in: the parent of the trimmed text, else of the detected
// path; none for a root, a bare file name or nothing to go by.
std::optional<std::filesystem::path> browse_start_folder(std::string_view path_text, const YtdlpLocation& location);

}  // namespace quelvo::ui
