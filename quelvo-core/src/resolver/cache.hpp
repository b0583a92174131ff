#pragma once
// The audio cache folder: each track is there as <video id>.<ext>; the player reads from it;
// it is emptied at every start and end of the window mode.
//
// Every operation is an ordinary blocking file-system call on the caller's thread; nothing is
// locked. yt-dlp writes into a folder of each run's own inside this one (run_folder.hpp);
// only finished files are moved here.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

namespace quelvo::resolver {

inline constexpr std::size_t MAX_VIDEO_ID_LEN = 16;

// 1 to 16 characters, each an ASCII letter, an ASCII digit, "-" or "_". An id outside this rule
// can never name files (it could hold "/" or "..").
bool is_acceptable_video_id(std::string_view id) noexcept;

// A handle on the cache folder; a plain value, copied into every resolve task.
struct AudioCache {
  std::filesystem::path dir;  // as the program's folders give it (not made canonical)

  // Deletes every regular file whose name begins with `id` followed by "." (the finished file
  // and yt-dlp's partial files); a failed deletion is ignored. Does nothing for an id outside
  // the rule.
  void remove_id_files(std::string_view id) const;

  // The finished file of `id`: a regular file named `id`.<ext> whose extension is not "part"
  // (any case) and whose canonical path lies inside the folder (a link leading out of the
  // folder is never given). The result is `dir` joined with the file's name.
  std::optional<std::filesystem::path> find_downloaded_file(std::string_view id) const;
};

// Deletes every entry of `dir` that is not a folder (links included, also links to folders,
// never what they lead to), and every run folder (see run_folder.hpp) with what it holds, and
// gives how many files went. A folder that does not exist gives 0; a folder that cannot be listed
// gives the error. A file that cannot be deleted is logged and skipped.
std::expected<std::uint64_t, std::error_code> clear_cache_dir(const std::filesystem::path& dir);

}  // namespace quelvo::resolver
