#pragma once
// Reading a small file whole, without trusting what the path names. Blocking; any thread.
// Nothing is shared; the text returned is the caller's.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <system_error>

namespace quelvo::platform {

// Why a path that opened could not be read as a file.
enum class FileError {
  NotARegularFile = 1,  // a folder, a named pipe, a device, a socket
};
const std::error_category& file_error_category() noexcept;
std::error_code make_error_code(FileError e) noexcept;

// The first bytes of the regular file at `path` (links followed), at most `max_bytes` of them:
// a caller that asks for one byte more than it accepts learns that the file is longer without
// reading it all. Opening never waits (a named pipe with no writer is refused, not waited on);
// anything but a regular file gives `FileError::NotARegularFile` (`is_a_directory` for a
// folder); a missing file gives `no_such_file_or_directory`; other failures, the system's error.
std::expected<std::string, std::error_code> read_file_prefix(const std::filesystem::path& path,
                                                             std::size_t max_bytes);

}  // namespace quelvo::platform

template <>
struct std::is_error_code_enum<quelvo::platform::FileError> : std::true_type {};
