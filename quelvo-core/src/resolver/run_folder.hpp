#pragma once
// The folder of one download run, `.run-<n>` inside the cache folder. yt-dlp writes the run's
// partial and finished files there, never into the cache folder itself, so that
// - a run that fails deletes only its own files, never a finished file of the same video that
//   the engine holds for another request;
// - two runs that find the same video at once (a link and a search, two searches) never write
//   the same partial file.
// A successful run moves its finished file into the cache folder (`move_into`), replacing a
// file of the same name: the same video's audio, and a decoder that has the old one open keeps
// reading it.
//
// A RunFolder owns its folder: it is removed with everything in it when the RunFolder goes,
// whichever way the run ends (its end, a failure, the time limit, cancellation, the coroutine
// frame destroyed). A folder left behind by a crash is removed by the next `clear_cache_dir`.
// Used by the resolve task that created it, on that task's thread; blocking file-system calls.
#include <expected>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace quelvo::resolver {

inline constexpr std::string_view RUN_FOLDER_PREFIX = ".run-";

// Whether an entry of the cache folder is named as a run's folder. No file of a video is:
// a video id holds no ".".
bool is_run_folder_name(std::string_view name) noexcept;

class RunFolder {
 public:
  // Creates a new folder of that kind inside `cache_dir` (which must exist), never one that
  // is already there.
  static std::expected<RunFolder, std::error_code> create(const std::filesystem::path& cache_dir);

  RunFolder(RunFolder&& other) noexcept;
  RunFolder& operator=(RunFolder&& other) noexcept;
  RunFolder(const RunFolder&) = delete;
  RunFolder& operator=(const RunFolder&) = delete;
  ~RunFolder();

  const std::filesystem::path& path() const noexcept { return path_; }

  // Moves `file` (a file directly inside this folder, not a link) to `cache_dir` under the
  // same name, and gives its new path: `cache_dir` joined with the name.
  std::expected<std::filesystem::path, std::error_code> move_into(const std::filesystem::path& file,
                                                                  const std::filesystem::path& cache_dir) const;

 private:
  explicit RunFolder(std::filesystem::path path) : path_(std::move(path)) {}
  void remove() noexcept;

  std::filesystem::path path_;  // empty once moved from
};

}  // namespace quelvo::resolver
