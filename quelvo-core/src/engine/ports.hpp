#pragma once
// What the engine needs from the rest of the program, as replaceable functions: the audio
// thread, the chat client task, resolve tasks, the yt-dlp check, the copy of yt-dlp next to the
// executable and the look at its folder, and the clock. `live_ports` gives the real ones; tests give their own.
//
// Every function is called on the engine thread only. None may wait, except `check_ytdlp`,
// which the engine runs before it reads any input, and which gives up when the engine is asked
// to stop meanwhile.
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/any_io_executor.hpp>

#include "chat/client.hpp"
#include "engine/queue.hpp"
#include "engine/request.hpp"
#include "player/audio_thread.hpp"
#include "player/levels.hpp"
#include "resolver/included_check.hpp"
#include "resolver/resolve.hpp"
#include "resolver/resolve_error.hpp"
#include "sync/channel.hpp"
#include "sync/waker.hpp"
#include "url/url.hpp"

namespace quelvo::engine {

// The engine's side of the audio thread. Dropping it shuts the thread down and joins it.
class AudioPort {
 public:
  virtual ~AudioPort() = default;
  // Never waits; a command sent after the thread has gone is dropped.
  virtual void send(player::AudioCommand command) = 0;
  virtual std::shared_ptr<player::BandLevels> band_levels() const = 0;
};

// A running chat relay client task. `abort` stops it at its next wait without waiting for it.
class ChatTask {
 public:
  virtual ~ChatTask() = default;
  virtual void abort() = 0;
};

// How a waiting start-up step learns that the engine is asked to stop: `requested` tells, and
// `waker` is woken whenever that may have changed (the step may wake it itself as well).
struct StopRequest {
  std::shared_ptr<sync::Waker> waker = std::make_shared<sync::Waker>();
  std::function<bool()> requested = [] { return false; };
};

struct EnginePorts {
  // Starts the audio thread, which reports on `events`; the error's text on failure.
  std::function<std::expected<std::unique_ptr<AudioPort>, std::string>(sync::Sender<player::AudioEvent> events)>
      start_audio;
  // Starts the chat relay client for `url`, reporting on `tx`.
  std::function<std::unique_ptr<ChatTask>(url::Url url, sync::Sender<chat::ChatMsg> tx)> start_chat;
  // Starts one detached resolve task that sends exactly one outcome for `id` on `tx`.
  std::function<void(resolver::YtdlpResolver resolver, SongQuery query, sync::Sender<resolver::ResolveOutcome> tx,
                     RequestId id)>
      start_resolve;
  // Runs `yt-dlp --version` to its end (bounded by its own time limit), unless `stop` is
  // requested first: the check's yt-dlp is then killed and the result is none.
  std::function<std::optional<std::expected<std::string, resolver::ResolveError>>(
      const resolver::YtdlpResolver& resolver, const StopRequest& stop)>
      check_ytdlp;
  // The copy of yt-dlp next to the executable, when there is one.
  std::function<std::optional<std::filesystem::path>()> included_ytdlp;
  // Looks at that copy's folder before its start-up check runs it (file metadata, short): its
  // setup's versions, or the first fault found.
  std::function<std::expected<resolver::IncludedSetup, std::string>(const std::filesystem::path& folder)>
      check_included;
  std::function<std::chrono::steady_clock::time_point()> now;
};

// What a resolve task is given for a query: a search's text, or a link's checked and
// serialised form (`SongQuery::link`), never the link as it was typed. A link query without
// that form (built by hand) is checked again here; one that fails becomes a search.
resolver::TrackRequest track_request_of(SongQuery query);

// The real parts: tasks go on `net` (the runtime's worker threads); the audio output opens its
// device through `open_device`.
EnginePorts live_ports(boost::asio::any_io_executor net, player::DeviceOpener open_device = player::sdl_device_opener());

}  // namespace quelvo::engine
