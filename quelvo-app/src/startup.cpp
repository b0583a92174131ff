#include "startup.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "config/app_paths.hpp"
#include "config/config.hpp"
#include "engine/command.hpp"
#include "engine/shared_state.hpp"
#include "log/log.hpp"
#include "log/setup.hpp"
#include "pipeline/dump_chat.hpp"
#include "pipeline/engine_handle.hpp"
#include "pipeline/engine_thread.hpp"
#include "pipeline/repaint.hpp"
#include "pipeline/runtime.hpp"
#include "resolver/cache.hpp"
#include "sdl_environment.hpp"
#include "single_instance.hpp"
#include "stop_signals.hpp"
#include "sync/channel.hpp"
#include "ui/app.hpp"
#include "ui/icon.hpp"
#include "ui/shell/display_loss.hpp"
#include "ui/shell/window.hpp"
#include "url/url.hpp"

namespace quelvo::app {

namespace {

constexpr const char* TARGET = "quelvo";

// How long the end after a lost display waits for the log's file to take what is queued.
constexpr std::chrono::seconds LOG_DRAIN_BOUND{2};

// The folder error with its system cause, when it has one, as the chain below the context.
Error config_error(const config::ConfigError& e) {
  if (e.has_source() && e.source) return Error(e.source.message()).context(e.text());
  return Error(e.text());
}

ui::WindowOptions window_options() {
  ui::WindowOptions options;
  options.app_name = "Quelvo";
  options.title = "Quelvo";
  options.app_id = "quelvo";
  options.width = ui::DEFAULT_WINDOW_WIDTH;
  options.height = ui::DEFAULT_WINDOW_HEIGHT;
  options.min_width = ui::MIN_WINDOW_WIDTH;
  options.min_height = ui::MIN_WINDOW_HEIGHT;
  options.icon = ui::draw_app_icon();
  return options;
}

Result<void> run_dump_mode() {
  auto url = url::parse(config::DEFAULT_WS_URL);
  if (!url) return std::unexpected(Error(std::string(url::url_error_text(url.error()))).context("URL por defecto de TikFinity"));
  auto runtime = pipeline::build_runtime();
  if (!runtime) return std::unexpected(runtime.error());
  pipeline::run_dump_chat(**runtime, std::move(*url), true, pipeline::DUMP_EVENT_LIMIT);
  runtime->reset();
  return {};
}

Result<void> run_window_mode(std::chrono::steady_clock::time_point started, config::AppPaths paths,
                             const ui::WindowOptions& options) {
  // Held to the end: a second start finds it and touches nothing of this one's.
  auto instance = hold_only_instance(paths.config_dir);
  if (!instance) return std::unexpected(std::move(instance.error()));

  // Configuration, written with the defaults when there is no file yet.
  config::LoadedConfig loaded = config::Config::load(paths.config_dir);
  for (const auto& n : loaded.notices) log::warn(TARGET, "aviso de configuración", {log::text("notice", n)});
  std::error_code ec;
  if (!std::filesystem::exists(paths.config_file(), ec)) {
    if (auto saved = loaded.config.save(paths.config_dir))
      log::info(TARGET, "configuración creada con los valores por defecto");
    else
      log::warn(TARGET, "no se pudo crear la configuración", {log::shown("err", saved.error().text())});
  }

  empty_cache(paths.cache_dir, true);

  // What the engine and the window share.
  auto cell = std::make_shared<pipeline::UiContextCell>();
  auto shared = std::make_shared<engine::SharedStateCell>(loaded.config.player.volume);
  auto [tx, rx] = sync::channel<engine::EngineCommand>();
  engine::RepaintCallback repaint = pipeline::make_repaint_callback(cell);
  // From here a stop signal closes the window (or the window at its opening) and stops the
  // engine; a signal that came earlier has waited, blocked, and is taken now.
  StopWatcher stop_watcher(cell, tx);

  std::optional<pipeline::EngineThread> thread;
  try {
    thread = pipeline::EngineThread::start(
        [config = loaded.config, cache_dir = paths.cache_dir, shared, rx = std::move(rx), repaint]() mutable {
          pipeline::run_engine_thread(std::move(config), std::move(cache_dir), std::move(shared), std::move(rx),
                                      std::move(repaint));
        });
  } catch (const std::system_error& e) {
    return std::unexpected(Error(e.code().message()).context("creando el hilo del engine"));
  }
  const std::filesystem::path cache_dir = paths.cache_dir;
  // A display lost where the window cannot go on ends the session from the LossEnding's thread,
  // as the handle and the lines below would: the engine stopped, the session closed, the error.
  ui::LossEnding loss_ending([tx, finished = thread->finished, cache_dir] {
    tx.send(engine::EngineCommand(engine::EngineCommand::Shutdown{}));
    const auto closed = close_session(cache_dir, true, pipeline::wait_for_engine(*finished));
    (void)log::drain_log_file(LOG_DRAIN_BOUND);
    tell_error(closed.error());
    ::_exit(1);
  });
  pipeline::EngineHandle handle(std::move(tx), std::move(shared), std::move(thread));
  auto shown = ui::run_window(options, ui::make_app_creator(ui::AppSeed{std::move(paths), std::move(loaded.config),
                                                                         std::move(loaded.notices), started, cell,
                                                                         std::move(handle)}),
                               cell->quit_token());
  if (!shown) return std::unexpected(Error("no se pudo abrir la ventana: " + shown.error()));
  // The window has gone and, with its app, the engine: a lost display ends as its close button.
  return close_session(cache_dir, *shown == ui::WindowEnd::DisplayLost, true);
}

}  // namespace

void empty_cache(const std::filesystem::path& cache_dir, bool at_start) {
  auto removed = resolver::clear_cache_dir(cache_dir);
  if (!removed) {
    log::warn(TARGET, at_start ? "no se pudo vaciar el cache al arrancar" : "no se pudo vaciar el cache al cerrar",
              {log::shown("err", removed.error().message())});
    return;
  }
  if (at_start && *removed == 0) return;
  log::info(TARGET, at_start ? "cache de audio vaciado al arrancar" : "cache de audio vaciado al cerrar",
            {log::shown("borrados", static_cast<std::uint64_t>(*removed))});
}

Result<void> close_session(const std::filesystem::path& cache_dir, bool display_lost, bool engine_stopped) {
  if (engine_stopped) empty_cache(cache_dir, false);
  else
    log::warn(TARGET, "no se pudo vaciar el cache al cerrar", {log::text("err", "el engine sigue en marcha")});
  log::info(TARGET, "cerrando Quelvo");
  if (display_lost) return std::unexpected(Error(std::string(ui::DISPLAY_LOST)));
  return {};
}

void tell_error(const Error& error) {
  const std::string text = "Error: " + error.full() + "\n";
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
}

bool wants_dump_chat(std::span<char* const> args) {
  for (const char* a : args)
    if (a && std::string_view(a) == DUMP_CHAT_SWITCH) return true;
  return false;
}

Result<void> run(std::chrono::steady_clock::time_point started, std::span<char* const> args) {
  const bool dump = wants_dump_chat(args);
  // Before the first thread (the log writer) starts.
  const ui::WindowOptions options = window_options();
  prepare_sdl_environment(options);

  auto paths = config::AppPaths::resolve();
  if (!paths) return std::unexpected(config_error(paths.error()).context("resolviendo las carpetas de la app"));
  if (auto made = paths->create_dirs(); !made)
    return std::unexpected(config_error(made.error()).context("preparando las carpetas de la app"));

  auto installed = log::install_logging(paths->logs_dir(), dump);
  if (!installed) {
    const auto& e = installed.error();
    if (e.kind == log::LogSetupError::Kind::OpenFile)
      return std::unexpected(Error(e.text()).context("abriendo el archivo de log"));
    return std::unexpected(Error(e.text()));
  }
  std::optional<log::LogGuard> guard(std::move(*installed));
  log::info(TARGET, "arrancando Quelvo", {log::text("version", VERSION)});

  // The dump mode has no window to close: a stop signal ends it at once, as it always has.
  if (dump) unblock_stop_signals();
  Result<void> result = dump ? run_dump_mode() : run_window_mode(started, std::move(*paths), options);
  // Written out before we return: the guard's release flushes the log worker.
  guard.reset();
  return result;
}

}  // namespace quelvo::app
