#pragma once
// The log file, rotated by size: `quelvo.log` (current), `quelvo.1.log`, `quelvo.2.log`
// (oldest). Each `write_all` carries one whole line, and rotation is checked before each line,
// so a line is never split between two files; the current file may pass `max_bytes` by the
// length of one line.
//
// Owned by the log worker thread alone once set up; not thread-safe.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

namespace quelvo::log {

inline constexpr std::uint64_t LOG_MAX_BYTES = 5'242'880;  // 5 MiB: the size at which the file rotates
inline constexpr std::uint64_t LOG_KEEP = 3;               // files kept, the current one included
inline constexpr std::size_t LOG_QUEUE_LINES = 128'000;    // lines waiting for the file, at most

// Errors of the writer that are not the system's own.
enum class LogFileError {
  Closed = 1,  // "el archivo de log está cerrado"
  WriteZero,   // the file accepted no byte
};
const std::error_category& log_file_category() noexcept;
std::error_code make_error_code(LogFileError e) noexcept;

// Where formatted lines end up; the worker calls it once per line.
class LineWriter {
 public:
  virtual ~LineWriter() = default;
  virtual std::expected<void, std::error_code> write_all(std::string_view bytes) = 0;
};

class RotatingLogWriter final : public LineWriter {
 public:
  // Creates `dir` (with parents), deletes old daily files (prefix.YYYY-MM-DD.suffix), opens
  // file 0 for appending. Returns the first error of creating the folder or opening the file.
  static std::expected<std::unique_ptr<RotatingLogWriter>, std::error_code> create(
      std::filesystem::path dir, std::string prefix, std::string suffix, std::uint64_t max_bytes,
      std::uint64_t keep);

  ~RotatingLogWriter() override;
  RotatingLogWriter(const RotatingLogWriter&) = delete;
  RotatingLogWriter& operator=(const RotatingLogWriter&) = delete;

  // "prefix.suffix" for 0, "prefix.k.suffix" otherwise, in the folder.
  std::filesystem::path file_path(std::uint64_t index) const;
  // Opens (creating it if missing) file 0 for appending and takes its length as `written`;
  // on failure the previously open file, if any, stays.
  std::expected<void, std::error_code> open_current();
  // Writes every byte, rotating first when a line would start at or beyond `max_bytes`.
  std::expected<void, std::error_code> write_all(std::string_view bytes) override;

  std::uint64_t written() const noexcept { return written_; }
  bool is_open() const noexcept { return fd_ >= 0; }

 private:
  RotatingLogWriter(std::filesystem::path dir, std::string prefix, std::string suffix, std::uint64_t max_bytes,
                    std::uint64_t keep) noexcept;
  std::expected<void, std::error_code> rotate();
  void prune_legacy_daily_logs() noexcept;
  void close_file() noexcept;

  int fd_ = -1;
  std::filesystem::path dir_;
  std::string prefix_;
  std::string suffix_;
  std::uint64_t max_bytes_;
  std::uint64_t keep_;
  std::uint64_t written_ = 0;
  bool at_line_start_ = true;
};

}  // namespace quelvo::log

template <>
struct std::is_error_code_enum<quelvo::log::LogFileError> : std::true_type {};
