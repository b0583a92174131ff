/*
 * Writes log lines to a set of files in one folder that rotate by size. `create` makes the folder,
 * deletes dated files named prefix.DDDD-DD-DD.suffix and opens file 0 for appending. `write_all`
 * then appends each line, and once `written_` reaches `max_bytes_` at the start of a line,
 * `rotate` shifts every file k-1 to k and reopens a fresh file 0. `open_current` sets `written_`
 * from the file's length, and `write_all` keeps it and `at_line_start_` up to date. Failures come
 * back as `std::error_code`: errno in the system category, or a `LogFileError` in the category
 * defined here.
 */
#include "log/rotating_writer.hpp"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "text/unicode.hpp"

namespace quelvo::log {
namespace fs = std::filesystem;

namespace {

class LogFileCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "quelvo.log_file"; }
  // A value outside the enum falls through the switch to the generic text below.
  std::string message(int ev) const override {
    switch (static_cast<LogFileError>(ev)) {
      case LogFileError::Closed: return "el archivo de log está cerrado";
      case LogFileError::WriteZero: return "el archivo de log no aceptó ningún byte";
    }
    return "error del archivo de log";
  }
};

bool interrupted(const std::error_code& ec) noexcept { return ec == std::errc::interrupted; }

std::error_code last_error() noexcept { return {errno, std::system_category()}; }

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// DDDD-DD-DD with ASCII digits.
bool is_date(std::string_view s) noexcept {
  if (s.size() != 10) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (i == 4 || i == 7) {
      if (s[i] != '-') return false;
    } else if (!is_digit(s[i])) {
      return false;
    }
  }
  return true;
}

}  // namespace

const std::error_category& log_file_category() noexcept {
  // A function-local static is built once and has one address, and `std::error_code` compares
  // categories by address.
  static const LogFileCategory category;
  return category;
}

// Found by argument-dependent lookup thanks to the `is_error_code_enum` specialisation, so `ec ==
// LogFileError::Closed` compiles.
std::error_code make_error_code(LogFileError e) noexcept { return {static_cast<int>(e), log_file_category()}; }

RotatingLogWriter::RotatingLogWriter(fs::path dir, std::string prefix, std::string suffix, std::uint64_t max_bytes,
                                     std::uint64_t keep) noexcept
    : dir_(std::move(dir)),
      prefix_(std::move(prefix)),
      suffix_(std::move(suffix)),
      max_bytes_(max_bytes),
      keep_(keep < 1 ? 1 : keep) {}

RotatingLogWriter::~RotatingLogWriter() { close_file(); }

std::expected<std::unique_ptr<RotatingLogWriter>, std::error_code> RotatingLogWriter::create(
    fs::path dir, std::string prefix, std::string suffix, std::uint64_t max_bytes, std::uint64_t keep) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return std::unexpected(ec);
  std::unique_ptr<RotatingLogWriter> w(
      new RotatingLogWriter(std::move(dir), std::move(prefix), std::move(suffix), max_bytes, keep));
  // Runs before file 0 opens; rotated names such as quelvo.1.log fail the length check there and
  // are never removed.
  w->prune_legacy_daily_logs();
  if (auto opened = w->open_current(); !opened) return std::unexpected(opened.error());
  return w;
}

fs::path RotatingLogWriter::file_path(std::uint64_t index) const {
  // With prefix "quelvo" and suffix "log": 0 gives quelvo.log, 2 gives quelvo.2.log.
  if (index == 0) return dir_ / fmt::format("{}.{}", prefix_, suffix_);
  return dir_ / fmt::format("{}.{}.{}", prefix_, index, suffix_);
}

void RotatingLogWriter::close_file() noexcept {
  // Resetting to -1 means a later call, the destructor's included, never closes the same
  // descriptor twice.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::expected<void, std::error_code> RotatingLogWriter::open_current() {
  const auto path = file_path(0);
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(last_error());
  struct stat st {};
  // If fstat fails the file counts as empty, so rotation waits for another `max_bytes_` bytes.
  written_ = ::fstat(fd, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  // The old descriptor is closed only after the new one opened, so a failed open keeps the old
  // file.
  close_file();
  fd_ = fd;
  return {};
}

std::expected<void, std::error_code> RotatingLogWriter::rotate() {
  // Closed first, so a failure below leaves nothing open; the next `write_all` at a line start
  // retries, since `written_` is still over the limit.
  close_file();
  std::error_code ec;
  // With keep 3: quelvo.2.log is removed, then 1 is renamed to 2 and 0 to 1, and a new file 0 is
  // opened.
  fs::remove(file_path(keep_ - 1), ec);  // absent is not an error
  if (ec) return std::unexpected(ec);
  // `k` is unsigned, but the loop stops when it reaches 0 because `k >= 1` fails there.
  for (auto k = keep_ - 1; k >= 1; --k) {
    const auto from = file_path(k - 1);
    // `symlink_status` counts a dangling link as present, so it is renamed rather than left in the
    // way.
    const bool present = fs::exists(fs::symlink_status(from, ec));
    // A missing file may come back as a not-found error; only other errors stop the rotation.
    if (ec && ec != std::errc::no_such_file_or_directory) return std::unexpected(ec);
    ec.clear();
    if (!present) continue;
    fs::rename(from, file_path(k), ec);
    if (ec) return std::unexpected(ec);
  }
  return open_current();
}

std::expected<void, std::error_code> RotatingLogWriter::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    // Rotation is checked only at a line start, so a line finished over several partial writes
    // stays in one file.
    if (at_line_start_ && written_ >= max_bytes_) {
      if (auto r = rotate(); !r) {
        if (interrupted(r.error())) continue;
        return r;
      }
    }
    if (fd_ < 0) return std::unexpected(make_error_code(LogFileError::Closed));
    // May write fewer bytes than asked; the loop goes on with the rest.
    const auto n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    // Without this, a write that returns 0 would loop forever.
    if (n == 0) return std::unexpected(make_error_code(LogFileError::WriteZero));
    const auto count = static_cast<std::size_t>(n);
    written_ += count;
    // Follows the last byte actually written, so a write cut mid-line keeps the remainder in the
    // same file.
    at_line_start_ = bytes[count - 1] == '\n';
    bytes.remove_prefix(count);
  }
  return {};
}

void RotatingLogWriter::prune_legacy_daily_logs() noexcept {
  try {
    std::error_code ec;
    fs::directory_iterator it(dir_, ec);
    if (ec) return;
    // For "quelvo" and "log": head "quelvo.", tail ".log", so a matching name has 7 + 10 + 4 = 21
    // characters.
    const auto head = prefix_ + ".";
    const auto tail = "." + suffix_;
    // An iteration error ends pruning quietly; files already removed stay removed.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) return;
      std::error_code entry_ec;
      if (!it->is_regular_file(entry_ec) || entry_ec) continue;  // follows links
      const auto name = it->path().filename().string();
      if (!text::is_valid_utf8(name)) continue;
      if (name.size() != head.size() + 10 + tail.size()) continue;
      if (!name.starts_with(head) || !name.ends_with(tail)) continue;
      if (!is_date(std::string_view(name).substr(head.size(), 10))) continue;
      fs::remove(it->path(), entry_ec);  // a failure is passed over
    }
  } catch (...) {
    // Only allocation can throw here; pruning is best effort.
  }
}

}  // namespace quelvo::log
