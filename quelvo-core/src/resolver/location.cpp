/*
 * Decides which yt-dlp runs: a configured path wins once trimmed, then the copy in `yt-dlp/yt-dlp`
 * beside the running executable, then a search of PATH. detect tells which of these applied so it
 * can be shown, while choose_ytdlp_program falls back to the bare name instead of searching PATH
 * itself. ytdlp_version runs the program with `--version` and gives its trimmed output.
 */
#include "resolver/location.hpp"

#include <cstdlib>
#include <system_error>

#include "platform/executables.hpp"
#include "resolver/raw_track.hpp"
#include "resolver/resolve.hpp"

namespace quelvo::resolver {

std::optional<std::filesystem::path> included_ytdlp_beside(const std::filesystem::path& executable) {
  // A bare file name has no folder to look beside, so there is no included copy.
  if (!executable.has_parent_path()) return std::nullopt;
  const auto folder = executable.parent_path() / YTDLP_NAME;
  std::error_code ec;
  // Only the folder is tested; an error from is_directory counts as no folder, and the launcher
  // inside is not checked.
  if (!std::filesystem::is_directory(folder, ec)) return std::nullopt;
  return folder / YTDLP_NAME;
}

std::optional<std::filesystem::path> included_ytdlp() {
  const auto exe = platform::current_executable_path();
  if (!exe) return std::nullopt;
  return included_ytdlp_beside(*exe);
}

std::optional<std::filesystem::path> ytdlp_in_path_list(std::string_view list) {
  return platform::find_in_folders(platform::split_path_list(list), YTDLP_NAME);
}

std::optional<std::filesystem::path> ytdlp_on_path() {
  const char* path = std::getenv("PATH");
  // An unset PATH gives none, while a set but empty one is still searched as a list.
  if (path == nullptr) return std::nullopt;
  return ytdlp_in_path_list(path);
}

std::string choose_ytdlp_program(std::string_view configured) {
  const auto trimmed = trim_white(configured);
  if (!trimmed.empty()) return std::string(trimmed);
  if (auto included = included_ytdlp()) return included->string();
  // Returned without a lookup, so the search of PATH happens when the run starts.
  return std::string(YTDLP_NAME);
}

YtdlpLocation YtdlpLocation::detect(std::string_view configured) {
  const auto trimmed = trim_white(configured);
  // A configured path is reported as Manual without testing that it exists.
  if (!trimmed.empty()) return {Kind::Manual, std::filesystem::path(std::string(trimmed))};
  if (auto included = included_ytdlp()) return {Kind::Included, std::move(*included)};
  if (auto found = ytdlp_on_path()) return {Kind::OnPath, std::move(*found)};
  return {Kind::NotFound, {}};
}

boost::asio::awaitable<std::expected<std::string, ResolveError>> YtdlpResolver::ytdlp_version() const {
  using Result = std::expected<std::string, ResolveError>;
  std::vector<std::string> args{std::string("--version")};
  // A failure of the run itself is passed on unchanged; only a finished run is judged below.
  auto run = co_await run_ytdlp(std::move(args), limits.version, ResolveError::of(ResolveErrorKind::NotResponding));
  if (!run) co_return Result(std::unexpect, std::move(run.error()));
  // Any nonzero exit status counts as a failed yt-dlp, whatever it printed.
  if (run->status != 0) co_return Result(std::unexpect, ResolveError::of(ResolveErrorKind::YtdlpFailed));
  const auto version = trim_white(run->std_out);
  // Output that is blank after trimming gives no version and counts as bad output.
  if (version.empty()) co_return Result(std::unexpect, ResolveError::of(ResolveErrorKind::BadOutput));
  co_return Result(std::string(version));
}

}  // namespace quelvo::resolver
