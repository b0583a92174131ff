#include "resolver/run_folder.hpp"

#include <atomic>
#include <cstdint>
#include <string>

namespace quelvo::resolver {
namespace {

namespace fs = std::filesystem;

// Numbers for run folders; one counter for the whole process, so tasks on any thread get
// different names. A name already taken (left by a crash) is skipped.
std::atomic<std::uint64_t> next_run{1};

// Gives up after this many names taken in a row: something else is wrong with the folder.
constexpr int MAX_TAKEN = 1000;

}  // namespace

bool is_run_folder_name(std::string_view name) noexcept {
  return name.size() > RUN_FOLDER_PREFIX.size() && name.starts_with(RUN_FOLDER_PREFIX);
}

std::expected<RunFolder, std::error_code> RunFolder::create(const fs::path& cache_dir) {
  for (int tries = 0; tries < MAX_TAKEN; ++tries) {
    auto path = cache_dir / (std::string(RUN_FOLDER_PREFIX) + std::to_string(next_run.fetch_add(1)));
    std::error_code ec;
    // mkdir either makes the folder or reports it there: two creators never share one.
    if (fs::create_directory(path, ec)) return RunFolder(std::move(path));
    if (ec) return std::unexpected(ec);
  }
  return std::unexpected(std::make_error_code(std::errc::file_exists));
}

RunFolder::RunFolder(RunFolder&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }

RunFolder& RunFolder::operator=(RunFolder&& other) noexcept {
  if (this != &other) {
    remove();
    path_ = std::move(other.path_);
    other.path_.clear();
  }
  return *this;
}

RunFolder::~RunFolder() { remove(); }

void RunFolder::remove() noexcept {
  if (path_.empty()) return;
  std::error_code ec;
  fs::remove_all(path_, ec);  // links inside are removed, never followed
  path_.clear();
}

std::expected<fs::path, std::error_code> RunFolder::move_into(const fs::path& file, const fs::path& cache_dir) const {
  std::error_code ec;
  const auto st = fs::symlink_status(file, ec);
  if (ec) return std::unexpected(ec);
  // A link would lead elsewhere once moved (a relative one from another folder).
  if (!fs::is_regular_file(st)) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  auto target = cache_dir / file.filename();
  fs::rename(file, target, ec);  // atomic; a file of that name is replaced
  if (ec) return std::unexpected(ec);
  return target;
}

}  // namespace quelvo::resolver
