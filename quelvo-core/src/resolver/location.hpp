#pragma once
// Where the yt-dlp to run comes from: the configured path, else the copy in the folder "yt-dlp"
// next to the executable, else the bare name "yt-dlp" looked up in the PATH folders when a run
// starts. The lookups are blocking and short; the GUI thread and the engine thread call them.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quelvo::resolver {

inline constexpr std::string_view YTDLP_NAME = "yt-dlp";

// `<folder of exe>/yt-dlp/yt-dlp` whenever the folder `<folder of exe>/yt-dlp` is there (links
// followed), whatever its launcher is: a damaged copy is the one that runs and is told as
// damaged by the start-up check, never silently replaced by the PATH's yt-dlp.
std::optional<std::filesystem::path> included_ytdlp_beside(const std::filesystem::path& executable);
// The same for the running executable; none when the system cannot give its path.
std::optional<std::filesystem::path> included_ytdlp();

// The first executable "yt-dlp" in the folders of a PATH-style list (":" between folders).
std::optional<std::filesystem::path> ytdlp_in_path_list(std::string_view list);
// The same for the PATH variable; none when it is not set.
std::optional<std::filesystem::path> ytdlp_on_path();

// The program a YtdlpResolver runs for the configured `ytdlp_path`: that text trimmed when it
// is not blank (not looked up), else the copy next to the executable, else "yt-dlp".
std::string choose_ytdlp_program(std::string_view configured);

// What the start-up check says when the copy next to the executable fails it: that copy, named
// as such, is damaged or incomplete (a file of its folder missing, a module broken), and the
// set-up's command repairs it.
inline constexpr std::string_view INCLUDED_YTDLP_REPAIR = "make ytdlp-refresh";
inline constexpr std::string_view INCLUDED_YTDLP_FAILED_LOG =
    "la copia de yt-dlp junto a Quelvo no funciona; se repara con make ytdlp-refresh";
inline constexpr std::string_view INCLUDED_YTDLP_FAILED_NOTICE =
    "La copia de yt-dlp que está junto a Quelvo no funciona: está dañada o incompleta. Para repararla: make "
    "ytdlp-refresh";

// Where the yt-dlp shown in the settings panel comes from.
struct YtdlpLocation {
  enum class Kind { Manual, Included, OnPath, NotFound };
  Kind kind = Kind::NotFound;
  std::filesystem::path path;  // empty for NotFound

  static YtdlpLocation detect(std::string_view configured);

  friend bool operator==(const YtdlpLocation&, const YtdlpLocation&) = default;
};

}  // namespace quelvo::resolver
