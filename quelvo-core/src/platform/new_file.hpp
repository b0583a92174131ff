#pragma once
// Files that a save writes before it renames them into place: created where nothing stood,
// never opened through a link or onto a file already there (one planted beside a shared
// target by whoever else may write in its folder). Blocking; any thread; the caller owns what
// it gets, and removes the file when it gives up on it.
#include <expected>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "platform/unique_fd.hpp"

namespace quelvo::platform {

struct NewFile {
  UniqueFd fd;  // open for writing
  std::filesystem::path path;
};

// Creates `wanted` (mode 0666 less the umask), or, when anything is there already, a fresh
// name made of `wanted`, "." and eight random letters and digits. The error is the system's
// (for `wanted` itself, unless only its fresh names failed).
std::expected<NewFile, std::error_code> create_new_file(const std::filesystem::path& wanted);

// Writes all of `bytes` to `fd`.
std::error_code write_all(int fd, std::string_view bytes);

}  // namespace quelvo::platform
