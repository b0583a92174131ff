#pragma once
// Installing the program's logging: one filter in front of two outputs, the console (written
// by the emitting thread) and the rotating log file (written by the log worker), as the
// process-wide destination. main calls `install_logging` once, before anything else logs,
// and keeps the returned guard until it returns. Events that other code emits with any target
// (the FFmpeg and SDL bridges among them) go through the same filter.
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "log/console.hpp"
#include "log/filter.hpp"
#include "log/log.hpp"
#include "log/nonblocking_writer.hpp"

namespace quelvo::log {

struct LogSetupError {
  enum class Kind {
    OpenFile,      // the logs folder or the log file: main adds "abriendo el archivo de log"
    StartWorker,   // the writer thread could not be started
    AlreadySet,    // another destination is installed
  };
  Kind kind;
  std::error_code code;  // the system error for OpenFile and StartWorker

  // OpenFile: the system error's text. StartWorker: "no se pudo iniciar el hilo del log: {}".
  // AlreadySet: "no se pudo inicializar el log: ya hay un destino de log instalado".
  std::string text() const;
};

// The destination itself: formats each event that passes the filter on the emitting thread,
// once for the file (target, never colours) and once for the console (no target).
class LoggingSink final : public Sink {
 public:
  // `console` may be null (no console output).
  LoggingSink(Filter filter, std::unique_ptr<ConsoleOutput> console, LineQueue file) noexcept;
  bool enabled(Level level, std::string_view target) const noexcept override;
  void write(const Event& event) noexcept override;
  // See `LineQueue::drain`.
  bool drain_file(std::chrono::milliseconds limit) const noexcept { return file_.drain(limit); }

 private:
  Filter filter_;
  std::unique_ptr<ConsoleOutput> console_;
  LineQueue file_;
};

struct LoggingOptions {
  std::filesystem::path logs_dir;
  Filter filter;
  int console_fd = 1;  // -1: no console
  bool colours = true;
};

// Filter from QUELVO_LOG, `quelvo.log` in `logs_dir`, console on standard output (standard
// error in dump mode) with colours unless NO_COLOR is non-empty.
std::expected<LogGuard, LogSetupError> install_logging(const std::filesystem::path& logs_dir, bool dump_mode);
// The same with every choice given (tests).
std::expected<LogGuard, LogSetupError> install_logging(LoggingOptions options);

// Waits, at most `limit`, until the log file holds every line logged so far through the
// installed destination; false on time-out or when none is installed. For a process about to
// end without returning from main. Any thread.
bool drain_log_file(std::chrono::milliseconds limit) noexcept;

}  // namespace quelvo::log
