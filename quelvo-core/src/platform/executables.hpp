#pragma once
// Where programs are: the running executable's own path and the search of the PATH folders.
// Blocking and short (a few metadata look-ups); any thread may call them. Nothing is owned or
// shared.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace quelvo::platform {

// The path of the running executable (/proc/self/exe), or none when the system cannot tell.
std::optional<std::filesystem::path> current_executable_path();

// Whether `path` is a regular file (links followed).
bool is_regular_file(const std::filesystem::path& path) noexcept;

// Whether `path` is a regular file (links followed) with at least one execute bit: what may be
// started as a program.
bool is_executable_file(const std::filesystem::path& path) noexcept;

// What one metadata look-up (links followed) tells of a path; none when nothing is there or it
// cannot be looked up.
struct FileFacts {
  bool regular = false;
  bool executable = false;  // a regular file with at least one execute bit
  std::uint64_t size = 0;
};
std::optional<FileFacts> file_facts(const std::filesystem::path& path) noexcept;

// The folders of a PATH-style list, split at ":"; only absolute entries are kept (empty and
// relative ones are dropped).
std::vector<std::filesystem::path> split_path_list(std::string_view list);

// The first `folder/name` over `folders` that is an executable file.
std::optional<std::filesystem::path> find_in_folders(const std::vector<std::filesystem::path>& folders,
                                                     std::string_view name);

// The first `name` found in the folders of the PATH variable; none when PATH is not set or no
// folder holds it.
std::optional<std::filesystem::path> find_on_path(std::string_view name);

}  // namespace quelvo::platform
