#pragma once
// The start-up check's look at the copy of yt-dlp in the folder next to the executable, before
// it runs: the folder holds every file that its set-up listed in `.manifest`, each a regular
// file of the listed size and executable where it was set up so (the launcher, yt-dlp's entry,
// and Deno's two files, which is how yt-dlp finds its JavaScript runtime), and `.setup` names
// the versions set up. Metadata only, no hashes (the set-up checks those), so that it takes
// milliseconds. Blocking and short; the engine thread calls it at start. Nothing is shared.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace quelvo::resolver {

// What the folder's `.setup` names ("yt-dlp=VERSION", "deno=VERSION" lines).
struct IncludedSetup {
  std::string ytdlp_version;
  std::string deno_version;

  friend bool operator==(const IncludedSetup&, const IncludedSetup&) = default;
};

// The folder's setup, or the first fault found, as a Spanish text for the log ("falta
// lib/yt_dlp/extractor/youtube/__init__.py").
std::expected<IncludedSetup, std::string> check_included_folder(const std::filesystem::path& folder);

// The fault of a copy whose yt-dlp answers `got` when its `.setup` names `named`.
std::string included_version_fault(std::string_view got, std::string_view named);

}  // namespace quelvo::resolver
