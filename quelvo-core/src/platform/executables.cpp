/*
 * Finds where programs are with short blocking look-ups. `current_executable_path` reads the
 * /proc/self/exe link. `find_on_path` splits PATH into its absolute folders and returns the first
 * folder/name that stat reports as a regular file with an execute bit. The other helpers wrap one
 * metadata query each and turn errors into false or none.
 */
#include "platform/executables.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <system_error>

namespace quelvo::platform {

std::optional<std::filesystem::path> current_executable_path() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || path.empty()) return std::nullopt;
  return path;
}

bool is_regular_file(const std::filesystem::path& path) noexcept {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

bool is_executable_file(const std::filesystem::path& path) noexcept {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return false;
  // Any one of the three execute bits counts; whether this process may itself execute the file is
  // not checked.
  return S_ISREG(st.st_mode) && (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
}

std::optional<FileFacts> file_facts(const std::filesystem::path& path) noexcept {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  FileFacts facts;
  facts.regular = S_ISREG(st.st_mode);
  facts.executable = facts.regular && (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
  facts.size = static_cast<std::uint64_t>(st.st_size);
  return facts;
}

std::vector<std::filesystem::path> split_path_list(std::string_view list) {
  std::vector<std::filesystem::path> folders;
  while (true) {
    const auto colon = list.find(':');
    // For "/usr/bin::bin:/opt" the parts are "/usr/bin", "", "bin" and "/opt", and only /usr/bin
    // and /opt are kept. At npos, substr takes the whole rest.
    const auto part = list.substr(0, colon);
    // An empty or relative entry ("", ".", "bin") names a folder under wherever the program was
    // started from; that is not a place to pick up programs from.
    if (part.starts_with('/')) folders.emplace_back(part);
    if (colon == std::string_view::npos) break;
    list.remove_prefix(colon + 1);
  }
  return folders;
}

std::optional<std::filesystem::path> find_in_folders(const std::vector<std::filesystem::path>& folders,
                                                     std::string_view name) {
  for (const auto& folder : folders) {
    // If `name` is absolute, `operator/` replaces the folder, so every candidate is `name` itself.
    auto candidate = folder / name;
    if (is_executable_file(candidate)) return candidate;
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> find_on_path(std::string_view name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return std::nullopt;
  // The folder order is kept, so an earlier PATH entry wins.
  return find_in_folders(split_path_list(path), name);
}

}  // namespace quelvo::platform
