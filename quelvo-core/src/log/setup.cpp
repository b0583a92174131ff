/*
 * Builds the process-wide log destination and installs it. `install_logging` creates the rotating
 * file writer, hands it to a `NonBlockingWriter` worker, and wraps the worker's queue and an
 * optional console in a `LoggingSink`. That sink is registered with `install_global_sink`. A weak
 * pointer to it, kept under a mutex, lets `drain_log_file` reach the queue from any thread without
 * keeping the sink alive. Each failed step maps to one `LogSetupError` kind.
 */
#include "log/setup.hpp"

#include <mutex>

#include <fmt/format.h>

#include "log/line_format.hpp"

namespace quelvo::log {

namespace {
// The destination `install_logging` installed, for `drain_log_file`.
std::weak_ptr<LoggingSink> installed_sink;
// Guards `installed_sink`: assigning a `weak_ptr` while another thread calls `lock` on it is a
// data race.
std::mutex installed_mutex;
}  // namespace

std::string LogSetupError::text() const {
  switch (kind) {
    case Kind::OpenFile: return code.message();
    case Kind::StartWorker: return fmt::format("no se pudo iniciar el hilo del log: {}", code.message());
    case Kind::AlreadySet: return "no se pudo inicializar el log: ya hay un destino de log instalado";
  }
  return "no se pudo inicializar el log";
}

LoggingSink::LoggingSink(Filter filter, std::unique_ptr<ConsoleOutput> console, LineQueue file) noexcept
    : filter_(std::move(filter)), console_(std::move(console)), file_(std::move(file)) {}

bool LoggingSink::enabled(Level level, std::string_view target) const noexcept {
  return filter_.enabled(level, target);
}

void LoggingSink::write(const Event& event) noexcept {
  try {
    if (!console_) {
      // Without a console only the file form is built; otherwise one call formats both. The flag
      // is true for Warn and above.
      file_.push(format_line(event, {.with_target = true, .colours = false}), event.level >= Level::Warn);
      return;
    }
    auto lines = format_file_and_console(event, console_->colours());
    file_.push(std::move(lines.file), event.level >= Level::Warn);
    console_->write_line(lines.console);
  } catch (...) {
    // Out of memory while formatting: the event is lost rather than the program.
  }
}

std::expected<LogGuard, LogSetupError> install_logging(const std::filesystem::path& logs_dir, bool dump_mode) {
  return install_logging(LoggingOptions{
      .logs_dir = logs_dir,
      .filter = Filter::from_env(),
      .console_fd = dump_mode ? 2 : 1,
      .colours = console_colours_from_env(),
  });
}

std::expected<LogGuard, LogSetupError> install_logging(LoggingOptions options) {
  auto writer = RotatingLogWriter::create(options.logs_dir, "quelvo", "log", LOG_MAX_BYTES, LOG_KEEP);
  if (!writer) return std::unexpected(LogSetupError{LogSetupError::Kind::OpenFile, writer.error()});
  auto nb = NonBlockingWriter::start(std::move(*writer));
  if (!nb) return std::unexpected(LogSetupError{LogSetupError::Kind::StartWorker, nb.error()});
  auto console =
      options.console_fd >= 0 ? std::make_unique<ConsoleOutput>(options.console_fd, options.colours) : nullptr;
  auto sink = std::make_shared<LoggingSink>(std::move(options.filter), std::move(console), nb->queue);
  // Taken before the shared pointer is moved into `install_global_sink`.
  std::weak_ptr<LoggingSink> weak = sink;
  if (!install_global_sink(std::move(sink)))
    return std::unexpected(LogSetupError{LogSetupError::Kind::AlreadySet, {}});  // the guard stops the worker
  {
    std::lock_guard lock(installed_mutex);
    // Recorded only after installation succeeded, so `drain_log_file` never reaches a refused
    // sink.
    installed_sink = std::move(weak);
  }
  return std::move(nb->guard);
}

bool drain_log_file(std::chrono::milliseconds limit) noexcept {
  std::shared_ptr<LoggingSink> sink;
  {
    std::lock_guard lock(installed_mutex);
    // The shared pointer keeps the sink alive during the drain, which runs after the mutex is
    // released.
    sink = installed_sink.lock();
  }
  return sink && sink->drain_file(limit);
}

}  // namespace quelvo::log
