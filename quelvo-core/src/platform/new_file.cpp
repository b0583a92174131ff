/*
 * Creates files where nothing stood before. create_new_file first tries the wanted path with an
 * exclusive open. Only when something already stands there does it try up to 16 names with a
 * random eight-character suffix, and any other failure ends it at once. write_all then pushes a
 * whole buffer through the descriptor it returned.
 */
#include "platform/new_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <random>
#include <string>

namespace quelvo::platform {
namespace {

// A zero errno still yields a failure, EIO, never an empty code that reads as success.
std::error_code errno_code(int e) { return {e != 0 ? e : EIO, std::generic_category()}; }

// O_EXCL alone already refuses a link, dangling or not; O_NOFOLLOW says so twice.
int create_exclusive(const std::filesystem::path& path) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
}

std::string random_suffix(std::mt19937_64& rng) {
  static constexpr std::string_view ALPHABET = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::uniform_int_distribution<std::size_t> pick(0, ALPHABET.size() - 1);
  std::string out(8, '0');
  for (char& c : out) c = ALPHABET[pick(rng)];
  return out;
}

}  // namespace

std::expected<NewFile, std::error_code> create_new_file(const std::filesystem::path& wanted) {
  int fd = create_exclusive(wanted);
  if (fd >= 0) return NewFile{UniqueFd(fd), wanted};
  if (errno != EEXIST) return std::unexpected(errno_code(errno));
  std::random_device seed;
  // Two draws from the device are combined into one seed for the suffixes.
  std::mt19937_64 rng((static_cast<std::uint64_t>(seed()) << 32) ^ seed());
  // Names that another writer of the folder cannot guess: a few tries are plenty.
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::filesystem::path fresh = wanted;
    fresh += "." + random_suffix(rng);
    fd = create_exclusive(fresh);
    if (fd >= 0) return NewFile{UniqueFd(fd), std::move(fresh)};
    if (errno != EEXIST) return std::unexpected(errno_code(errno));
  }
  return std::unexpected(errno_code(EEXIST));
}

std::error_code write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno_code(errno);
    }
    // A short write drops only what was written; the rest goes out on the next turn.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace quelvo::platform
