// The engine's real parts: the audio thread, the chat relay client and yt-dlp, with tasks on
// the runtime's worker threads.
#include <exception>
#include <mutex>
#include <optional>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include "chat/client.hpp"
#include "engine/ports.hpp"
#include "resolver/location.hpp"
#include "sync/task.hpp"

namespace quelvo::engine {
namespace {

class LiveAudio final : public AudioPort {
 public:
  explicit LiveAudio(player::AudioThreadHandle handle) : handle_(std::move(handle)) {}
  void send(player::AudioCommand command) override { handle_.send(std::move(command)); }
  std::shared_ptr<player::BandLevels> band_levels() const override { return handle_.band_levels(); }

 private:
  player::AudioThreadHandle handle_;  // dropping it shuts the thread down and joins it
};

class LiveChat final : public ChatTask {
 public:
  explicit LiveChat(sync::TaskHandle handle) : handle_(std::move(handle)) {}
  void abort() override { handle_.abort(); }

 private:
  sync::TaskHandle handle_;
};

}  // namespace

// Search queries go out as text with the flag false. A link query uses its stored link form when
// present; otherwise it checks the typed text again. For example, a link query with an empty
// `link` whose text fails `checked_request_link` is sent as a search with the flag false.
resolver::TrackRequest track_request_of(SongQuery query) {
  if (!query.is_url) return {std::move(query.text), false};
  if (!query.link.empty()) return {std::move(query.link), true};
  if (auto link = checked_request_link(query.text)) return {std::move(*link), true};
  return {std::move(query.text), false};
}

EnginePorts live_ports(boost::asio::any_io_executor net, player::DeviceOpener open_device) {
  EnginePorts p;
  // The opener is moved into the closure, so each start reuses it. A failed audio thread start is
  // reported as its error's message text.
  p.start_audio = [open_device = std::move(open_device)](
                      sync::Sender<player::AudioEvent> events) -> std::expected<std::unique_ptr<AudioPort>, std::string> {
    auto handle = player::spawn_audio_thread(std::move(events), open_device);
    if (!handle) return std::unexpected(handle.error().message());
    return std::make_unique<LiveAudio>(std::move(*handle));
  };
  // The executor is copied into the closure, and each chat client task is spawned on it. The
  // task's handle is wrapped so that `abort` reaches it.
  p.start_chat = [net](url::Url url, sync::Sender<chat::ChatMsg> tx) -> std::unique_ptr<ChatTask> {
    return std::make_unique<LiveChat>(sync::spawn_task(net, chat::run_chat_client(std::move(url), false, std::move(tx))));
  };
  // The query is turned into its track request before the resolve coroutine is spawned. The
  // resolver is moved into that coroutine.
  p.start_resolve = [net](resolver::YtdlpResolver r, SongQuery q, sync::Sender<resolver::ResolveOutcome> tx,
                          RequestId id) {
    // Detached: the engine learns of its end only through the outcome.
    boost::asio::co_spawn(net,
                          resolver::resolve_request(std::move(r), track_request_of(std::move(q)),
                                                    std::move(tx), id.value),
                          boost::asio::detached);
  };
  p.check_ytdlp = [net](const resolver::YtdlpResolver& r, const StopRequest& stop)
      -> std::optional<std::expected<std::string, resolver::ResolveError>> {
    // The engine waits here on purpose: no input is read until yt-dlp has answered, or until
    // the engine is asked to stop, which kills the check's yt-dlp.
    using Answer = std::expected<std::string, resolver::ResolveError>;
    // This state is shared by the completion handler (on the strand) and this waiting thread. It
    // is held by shared_ptr because the handler may still be calling `wake` after this function
    // has returned.
    struct Check {
      std::mutex mutex;
      std::optional<Answer> answer;
      boost::asio::cancellation_signal cancel;  // used on the strand only
    };
    auto check = std::make_shared<Check>();
    // The strand runs the coroutine and later runs the posted `emit`. This keeps the cancellation
    // signal on one strand, as its field comment requires.
    auto strand = boost::asio::make_strand(net);
    // The coroutine takes its own copy of the resolver, so it does not depend on the caller's
    // reference.
    auto task = [](resolver::YtdlpResolver copy) -> boost::asio::awaitable<Answer> {
      co_return co_await copy.ytdlp_version();
    };
    boost::asio::co_spawn(
        strand, task(r),
        boost::asio::bind_cancellation_slot(check->cancel.slot(), [check, waker = stop.waker](std::exception_ptr e, Answer a) {
          {
            std::lock_guard lock(check->mutex);
            // An exception is turned into an Io error, so the handler always stores an answer.
            // That lets the loop below end.
            check->answer = e ? Answer(std::unexpect, resolver::ResolveError::of(resolver::ResolveErrorKind::Io))
                              : std::move(a);
          }
          // The waker is woken after the lock is released, so the waiting thread can take the lock
          // and see the answer.
          waker->wake();
        }));
    bool cancelled = false;
    for (;;) {
      {
        std::lock_guard lock(check->mutex);
        if (check->answer) break;
      }
      // Cancellation is emitted at most once. After it, the loop keeps waiting until the handler
      // has stored an answer, so the coroutine has finished before this function returns.
      if (!cancelled && stop.requested()) {
        boost::asio::post(strand, [check] { check->cancel.emit(boost::asio::cancellation_type::terminal); });
        cancelled = true;
      }
      stop.waker->wait();
    }
    // Once stop was requested, any answer is discarded, even one that arrived before the cancel
    // took effect.
    if (cancelled) return std::nullopt;
    std::lock_guard lock(check->mutex);
    return std::move(*check->answer);
  };
  p.included_ytdlp = [] { return resolver::included_ytdlp(); };
  p.check_included = [](const std::filesystem::path& folder) { return resolver::check_included_folder(folder); };
  // A steady clock is used, so changes to the wall clock do not shift the engine's times.
  p.now = [] { return std::chrono::steady_clock::now(); };
  return p;
}

}  // namespace quelvo::engine
