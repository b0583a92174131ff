/*
 * Builds the engine and runs its life. The constructor copies the settings and makes the
 * audio-event and resolve channels. run then starts the audio thread, checks yt-dlp (a queued
 * Shutdown can end this early), connects the chat unless the check was ended, serves the four
 * inputs until Shutdown or a closed command channel, and shuts down. serve waits on one waker
 * attached to every receiver and handles at most one message per pass, starting at a random input.
 * The notice and status helpers change SharedState and then repaint.
 */
#include "engine/engine.hpp"

#include <cstdint>
#include <random>
#include <utility>

#include "log/log.hpp"
#include "resolver/location.hpp"
#include "sync/waker.hpp"
#include "text/unicode.hpp"

namespace quelvo::engine {
namespace {

// A small per-thread generator: the loop only needs an even choice among four inputs.
std::uint32_t next_random() noexcept {
  // Xorshift stays at zero forever once it reaches zero, so a zero seed is swapped for a fixed
  // nonzero one.
  thread_local std::uint32_t state = [] {
    std::random_device rd;
    const std::uint32_t seed = rd();
    return seed == 0 ? 0x9E3779B9u : seed;
  }();
  // One xorshift32 step; the top two bits of the result pick the starting input.
  state ^= state << 13;
  state ^= state >> 17;
  state ^= state << 5;
  return state;
}

// Trims by Unicode scalars through the text helpers, not by ASCII bytes, so spaces outside ASCII
// are removed as well.
std::string_view trim_white_space(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    std::size_t pos = begin;
    if (!text::is_white_space(text::next_scalar(s, pos))) break;
    begin = pos;
  }
  std::size_t end = s.size();
  while (end > begin) {
    // Step back to the start of the last scalar.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    std::size_t pos = start;
    if (!text::is_white_space(text::next_scalar(s, pos))) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

}  // namespace

// Members are set up in the header's declaration order: config_ comes first, so the fields that
// follow read the moved-in record. cache_dir_ and ports_ come before resolver_, so build_resolver
// sees both already set.
Engine::Engine(config::Config config, std::filesystem::path cache_dir, SharedStatePtr shared, RepaintCallback repaint,
               EnginePorts ports)
    : config_(std::move(config)),
      min_role_(config_.command.min_role),
      user_cooldown_seconds_(config_.limits.user_cooldown_seconds),
      max_queue_(config_.limits.max_queue),
      max_per_user_(config_.limits.max_per_user_in_queue),
      cache_dir_(std::move(cache_dir)),
      ports_(std::move(ports)),
      resolver_(build_resolver(config_)),
      queue_(config_.limits.max_queue, config_.limits.max_per_user_in_queue),
      shared_(std::move(shared)),
      repaint_(std::move(repaint)) {
  // The engine keeps both senders, so these two channels never close.
  std::tie(audio_events_tx_, audio_events_rx_) = sync::channel<player::AudioEvent>();
  std::tie(resolve_tx_, resolve_rx_) = sync::channel<resolver::ResolveOutcome>();
}

Engine::~Engine() = default;

// The program is chosen in this order: the configured path after trimming, then the copy the port
// finds, then the bare name. A path of only spaces trims to empty and falls through to the
// included copy.
resolver::YtdlpResolver Engine::build_resolver(const config::Config& config) const {
  std::string program;
  const std::string_view configured = trim_white_space(config.tools.ytdlp_path);
  if (!configured.empty()) {
    program = std::string(configured);
  } else if (auto included = ports_.included_ytdlp ? ports_.included_ytdlp() : std::nullopt) {
    program = included->string();
  } else {
    program = "yt-dlp";
  }
  resolver::YtdlpResolver r;
  r.ytdlp_program = std::move(program);
  r.max_track_seconds = config.player.max_track_seconds;
  r.max_download_mb = config.limits.max_download_mb;
  r.cache = resolver::AudioCache{cache_dir_};
  return r;
}

bool Engine::runs_included_ytdlp() const {
  // This is true only when no path is configured and the program is something other than
  // resolver::YTDLP_NAME.
  return trim_white_space(config_.tools.ytdlp_path).empty() && resolver_.ytdlp_program != resolver::YTDLP_NAME;
}

void Engine::run(config::Config config, std::filesystem::path cache_dir, SharedStatePtr shared,
                 sync::Receiver<EngineCommand> commands, RepaintCallback repaint, boost::asio::any_io_executor net) {
  run(std::move(config), std::move(cache_dir), std::move(shared), std::move(commands), std::move(repaint),
      live_ports(std::move(net)));
}

void Engine::run(config::Config config, std::filesystem::path cache_dir, SharedStatePtr shared,
                 sync::Receiver<EngineCommand> commands, RepaintCallback repaint, EnginePorts ports) {
  {
    // The engine lives only inside this block, so it is destroyed before the command channel is
    // closed.
    Engine engine(std::move(config), std::move(cache_dir), std::move(shared), std::move(repaint), std::move(ports));
    engine.start_audio();
    // A false result means a Shutdown was asked for or every sender is gone: the chat is skipped
    // and serve returns at once.
    if (engine.check_ytdlp(&commands)) engine.connect_chat();
    engine.serve(commands);
    engine.shutdown();
  }
  // Commands still queued (an ApplyConfig's record among them) go with the channel.
  commands.close();
}

void Engine::start_audio() {
  // Without a start port, audio_ stays null and the commands that need audio do nothing.
  if (!ports_.start_audio) return;
  auto started = ports_.start_audio(audio_events_tx_);
  if (!started) {
    log::error(LOG_TARGET, "no se pudo crear el hilo de audio", {log::shown("err", started.error())});
    notify(NoticeLevel::Warning, "No se pudo iniciar el audio.");
    return;
  }
  const float volume = config_.player.volume;
  (*started)->send(player::command::SetVolume{volume});
  audio_ = std::move(*started);
  auto levels = audio_->band_levels();
  update_shared([&](SharedState& s) {
    s.levels = std::move(levels);
    s.volume = volume;
  });
}

bool Engine::check_ytdlp(sync::Receiver<EngineCommand>* commands) {
  if (!ports_.check_ytdlp) return true;
  // The copy beside the program is looked at before it runs: a file of it missing, cut short or
  // without its execute bit is told at once, and its version must be the one it was set up with.
  std::optional<resolver::IncludedSetup> setup;
  // The included copy's files are checked before it is run, and a fault there is reported without
  // running yt-dlp.
  if (runs_included_ytdlp() && ports_.check_included) {
    auto looked = ports_.check_included(std::filesystem::path(resolver_.ytdlp_program).parent_path());
    if (!looked) {
      ytdlp_unavailable(looked.error(), false);
      return true;
    }
    setup = std::move(*looked);
  }
  StopRequest stop;
  if (commands) {
    // The check waits on this waker, so a newly queued command wakes it. requested looks for a
    // Shutdown anywhere in the queue without taking anything out.
    commands->attach(stop.waker);
    stop.requested = [commands] {
      return commands->senders_gone() || commands->any_queued([](const EngineCommand& c) {
               return std::holds_alternative<EngineCommand::Shutdown>(c.value);
             });
    };
  }
  auto checked = ports_.check_ytdlp(resolver_, stop);
  // A NotResponding answer is retried once; a second one becomes an info notice and start-up goes
  // on.
  if (checked && !*checked && checked->error().is(resolver::ResolveErrorKind::NotResponding)) {
    log::debug(LOG_TARGET, "yt-dlp no contestó a la primera; se reintenta");
    checked = ports_.check_ytdlp(resolver_, stop);
    if (checked && !*checked && checked->error().is(resolver::ResolveErrorKind::NotResponding)) {
      log::warn(LOG_TARGET, "yt-dlp tardó en responder; se sigue igual");
      notify(NoticeLevel::Info,
             "yt-dlp tardó en responder. Si la PC está ocupada transmitiendo es normal; el primer pedido dirá si "
             "funciona.");
      return true;
    }
  }
  // No result at all means the check was stopped by the request above.
  if (!checked) {
    log::debug(LOG_TARGET, "se cierra durante la revisión de yt-dlp");
    return false;
  }
  const auto& answer = *checked;
  if (!answer) {
    const resolver::ResolveError& err = answer.error();
    // Only YtdlpMissing sets ytdlp_missing; any other failure clears it.
    ytdlp_unavailable(err.text(), err.is(resolver::ResolveErrorKind::YtdlpMissing));
  } else if (setup && *answer != setup->ytdlp_version) {
    ytdlp_unavailable(resolver::included_version_fault(*answer, setup->ytdlp_version), false);
  } else {
    ytdlp_ready(*answer);
  }
  return true;
}

void Engine::ytdlp_ready(const std::string& version) {
  log::info(LOG_TARGET, "yt-dlp listo", {log::text("version", version)});
  update_shared([](SharedState& s) { s.ytdlp_missing = false; });
}

void Engine::ytdlp_unavailable(const std::string& err, bool missing) {
  log::warn(LOG_TARGET, "yt-dlp no está disponible", {log::shown("err", err)});
  // ytdlp_missing takes the value of `missing` directly, so a failure for another reason clears an
  // earlier missing flag.
  update_shared([&](SharedState& s) { s.ytdlp_missing = missing; });
  // The copy beside the program is there (it was chosen because its folder was), so whatever
  // failed is the copy itself; the error's own text ("yt-dlp no pudo con esa canción") would
  // blame a song.
  if (runs_included_ytdlp()) {
    log::warn(LOG_TARGET, resolver::INCLUDED_YTDLP_FAILED_LOG,
              {log::shown("ruta", resolver_.ytdlp_program), log::shown("err", err)});
    notify(NoticeLevel::Warning, resolver::INCLUDED_YTDLP_FAILED_NOTICE);
  } else {
    notify(NoticeLevel::Warning, err);
  }
}

void Engine::stop_chat_task() {
  if (chat_task_) {
    chat_task_->abort();
    chat_task_.reset();
  }
  // The abort reaches the task later, on its own thread: a send that it makes until then, or
  // that it made just before, now finds the channel closed or is dropped with it.
  chat_rx_.close();
}

void Engine::connect_chat() {
  // The old task is stopped first, so a reconnect never leaves two tasks sending.
  stop_chat_task();
  auto parsed = url::parse(config_.chat.ws_url);
  if (!parsed) {
    // A bad address leaves the status disconnected with this text, and no task is started.
    set_chat_status(ChatStatus::disconnected(SharedText("La dirección de TikFinity no es válida. Revísala en Ajustes.")));
    return;
  }
  set_chat_status(ChatStatus::connecting());
  // Without a start port the status stays Connecting.
  if (!ports_.start_chat) return;
  auto [tx, rx] = sync::channel<chat::ChatMsg>();
  // The new channel is attached before it is stored, so its first message wakes the loop.
  rx.attach(waker_);
  chat_rx_ = std::move(rx);
  chat_task_ = ports_.start_chat(std::move(*parsed), std::move(tx));
}

void Engine::serve(sync::Receiver<EngineCommand>& commands) {
  const auto& waker = waker_;
  chat_rx_.attach(waker);  // and each later chat task's channel as it starts
  audio_events_rx_.attach(waker);
  resolve_rx_.attach(waker);
  commands.attach(waker);
  for (;;) {
    // Each wait starts at a random input and goes round from there, so that a flood on one
    // input cannot starve the others.
    const std::uint32_t start = next_random() >> 30;
    bool handled = false;
    // The loop stops after the first message it handles, so every pass picks a new start.
    for (std::uint32_t k = 0; k < 4 && !handled; ++k) {
      switch ((start + k) % 4) {
        case 0:
          if (auto m = chat_rx_.try_recv()) {
            handle_chat_msg(std::move(*m));
            handled = true;
          }
          break;
        case 1:
          if (auto e = audio_events_rx_.try_recv()) {
            handle_audio_event(std::move(*e));
            handled = true;
          }
          break;
        case 2:
          if (auto o = resolve_rx_.try_recv()) {
            on_resolved(std::move(*o));
            handled = true;
          }
          break;
        case 3: {
          auto c = commands.try_recv();
          if (c) {
            // Shutdown never reaches handle_command; returning here leaves the later commands
            // queued.
            if (std::holds_alternative<EngineCommand::Shutdown>(c->value)) return;
            handle_command(std::move(*c));
            handled = true;
          } else if (c.error() == sync::RecvError::Closed) {
            return;
          }
          break;
        }
      }
    }
    // The loop waits only when all four inputs were empty on this pass.
    if (!handled) waker->wait();
  }
}

void Engine::notify(NoticeLevel level, std::string_view text) {
  Notice notice{SharedText(text), level};
  update_shared([&](SharedState& s) { s.push_notice(std::move(notice)); });
}

void Engine::notify(NoticeLevel level, NoticeText text) {
  Notice notice{SharedText(std::move(text.text)), level, text.inserted};
  update_shared([&](SharedState& s) { s.push_notice(std::move(notice)); });
}

void Engine::set_chat_status(ChatStatus status) {
  // An unchanged status causes no shared-state write and no repaint.
  if (status == chat_status_) return;
  chat_status_ = status;
  update_shared([&](SharedState& s) { s.chat_status = std::move(status); });
}

}  // namespace quelvo::engine
