/*
 * Reads the start of a regular file. The path is opened without blocking, then fstat checks the
 * opened descriptor itself, so the type test describes what was actually opened. The body is read
 * in 16 KiB chunks up to the limit. FileError and its category let callers compare the
 * not-a-regular-file case as an error_code.
 */
#include "platform/read_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/unique_fd.hpp"

namespace quelvo::platform {
namespace {

class FileErrorCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "quelvo.file"; }
  std::string message(int value) const override {
    switch (static_cast<FileError>(value)) {
      case FileError::NotARegularFile: return "no es un archivo normal";
    }
    return "error de archivo desconocido";
  }
};

std::error_code last_error() {
  // errno 0 becomes EIO, so a failure is never reported as an empty code.
  return std::error_code(errno != 0 ? errno : EIO, std::generic_category());
}

}  // namespace

const std::error_category& file_error_category() noexcept {
  // One static instance, so every FileError code shares the same category object and compares
  // equal.
  static const FileErrorCategory category;
  return category;
}

std::error_code make_error_code(FileError e) noexcept { return {static_cast<int>(e), file_error_category()}; }

std::expected<std::string, std::error_code> read_file_prefix(const std::filesystem::path& path,
                                                             std::size_t max_bytes) {
  // O_NONBLOCK: opening a named pipe for reading would otherwise wait for a writer.
  const UniqueFd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (file.get() < 0) return std::unexpected(last_error());
  struct stat st{};
  if (::fstat(file.get(), &st) != 0) return std::unexpected(last_error());
  if (S_ISDIR(st.st_mode)) return std::unexpected(std::make_error_code(std::errc::is_a_directory));
  if (!S_ISREG(st.st_mode)) return std::unexpected(make_error_code(FileError::NotARegularFile));

  std::string out;
  char buf[16384];
  while (out.size() < max_bytes) {
    // With max_bytes 40000, reads ask for 16384, 16384, then 7232; a max_bytes of 0 skips reading
    // and returns an empty string.
    const std::size_t want = std::min(sizeof buf, max_bytes - out.size());
    const ssize_t n = ::read(file.get(), buf, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

}  // namespace quelvo::platform
