#pragma once
// Engine: the request engine's whole state and its reactions. `Engine::run` owns one for the
// program run on the `quelvo-engine` thread: it starts the audio thread, checks yt-dlp,
// connects the chat and then serves its four inputs (chat messages, audio events, resolve
// outcomes, window commands) one message at a time until Shutdown.
//
// Everything here runs on the engine thread. Handlers run to their end and never wait; the
// only waiting point is the loop's wait on its inputs. The engine owns the request queue, the
// tracks handed to the player, the chat task and the audio thread; it shares only
// SharedState with the window, and only through short locks released before each repaint.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "config/config.hpp"
#include "engine/command.hpp"
#include "engine/ports.hpp"
#include "engine/rules.hpp"
#include "engine/notice_text.hpp"
#include "engine/queue.hpp"
#include "engine/shared_state.hpp"
#include "sync/waker.hpp"

namespace quelvo::engine {

inline constexpr std::string_view LOG_TARGET = "quelvo_core::engine";

// Resolve tasks in flight at most; only entries among the first RESOLVE_WINDOW are started;
// tracks in the player's hands at most.
inline constexpr std::size_t MAX_RESOLVING = 2;
inline constexpr std::size_t RESOLVE_WINDOW = 2;
inline constexpr std::size_t MAX_READY = 2;
// What a track that reaches the head of the queue is told when FFmpeg cannot be loaded.
inline constexpr std::string_view NO_DECODER_TEXT = "no se puede reproducir sin FFmpeg";
// A cooldown map above this many viewers is pruned after the next acceptance.
inline constexpr std::size_t COOLDOWN_PRUNE_THRESHOLD = 1024;

// A track handed to the audio thread.
struct ReadyTrack {
  std::filesystem::path path;
  std::chrono::seconds duration{0};
  SharedText title;
  SharedText uploader;
  SharedText requester;
  // The number its Play carried; the audio thread's events about it name it.
  std::uint64_t play = 0;
  // "Suena" has been said: it is said when the track begins to sound, not when handed over.
  bool announced = false;
};

class Engine {
 public:
  // The whole engine run: builds the engine, starts it, serves until Shutdown (or until every
  // command sender is gone), shuts down. Blocks the calling (engine) thread. A Shutdown that
  // comes during the yt-dlp check ends the check at once and skips the chat connect.
  static void run(config::Config config, std::filesystem::path cache_dir, SharedStatePtr shared,
                  sync::Receiver<EngineCommand> commands, RepaintCallback repaint, boost::asio::any_io_executor net);
  static void run(config::Config config, std::filesystem::path cache_dir, SharedStatePtr shared,
                  sync::Receiver<EngineCommand> commands, RepaintCallback repaint, EnginePorts ports);

  // Builds the record; starts nothing.
  Engine(config::Config config, std::filesystem::path cache_dir, SharedStatePtr shared, RepaintCallback repaint,
         EnginePorts ports);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Start-up steps.
  void start_audio();
  // Checks yt-dlp. With `commands`, a Shutdown queued there (or every sender gone) meanwhile
  // ends the check at once, its yt-dlp killed: the result is then false, and the loop finds
  // that Shutdown first. Other commands stay queued, unread, for the loop.
  bool check_ytdlp(sync::Receiver<EngineCommand>* commands = nullptr);
  void connect_chat();
  // The loop; returns on Shutdown or when the command channel is closed.
  void serve(sync::Receiver<EngineCommand>& commands);

  // Reactions, one message each.
  void handle_chat_msg(chat::ChatMsg msg);
  void handle_audio_event(player::AudioEvent event);
  void handle_command(EngineCommand command);
  void on_resolved(resolver::ResolveOutcome outcome);

  // Scheduler and track lifecycle.
  void pump();
  // Drops the track of that Play number (none when it is no longer followed), then schedules.
  void on_track_finished(std::uint64_t play);
  void clear_all();
  void shutdown();

  // Shared state changes (lock, change, unlock, repaint).
  void notify(NoticeLevel level, std::string_view text);
  // A notice that names values from outside (compose_notice), with where they lie.
  void notify(NoticeLevel level, NoticeText text);
  void set_chat_status(ChatStatus status);

  // Read-only views for the window's pipeline and for tests.
  const RequestQueue& queue() const noexcept { return queue_; }
  const std::deque<ReadyTrack>& ready() const noexcept { return ready_; }
  std::size_t resolving() const noexcept { return resolving_; }
  const ChatStatus& chat_status() const noexcept { return chat_status_; }
  const config::Config& config() const noexcept { return config_; }
  const resolver::YtdlpResolver& resolver() const noexcept { return resolver_; }
  bool has_audio() const noexcept { return audio_ != nullptr; }
  bool has_chat_task() const noexcept { return chat_task_ != nullptr; }
  std::size_t cooldown_count() const noexcept { return cooldowns_.size(); }
  // How many queue entries and tracks hold each downloaded file.
  const std::map<std::filesystem::path, std::size_t>& file_holders() const noexcept { return file_holders_; }

 private:
  void handle_chat_event(const chat::ChatData& data);
  // Aborts the chat task, if any, and closes its channel with whatever it still holds.
  void stop_chat_task();
  void refuse(DenyReason reason, std::string_view requester);
  void record_cooldown(std::string_view user_key);
  // True when it refused a request (a held answer beyond today's limits), which lets the next
  // entry into the window.
  bool start_resolutions();
  // A resolution's failure: logged, the request removed, the streamer told.
  void fail_request(RequestId id, const resolver::ResolveError& err);
  void hand_over();
  void announce_head();
  void publish();
  void drop_ready_track(std::size_t index);
  std::optional<std::size_t> ready_index(std::uint64_t play) const;
  // Several requests may name one video, and so one file: each queue entry and track that
  // needs it holds it, and it is deleted only when its last holder lets go.
  void hold_file(const resolver::ResolvedTrack& track, const SongQuery& query);
  // True when its last holder let go: the caller deletes it, or leaves it for the next
  // emptying of the cache.
  bool release_file(const std::filesystem::path& path);
  void apply_config(config::Config next);
  resolver::YtdlpResolver build_resolver(const config::Config& config) const;
  // Whether the resolver runs the copy next to the executable (no path configured, and the copy
  // was there when the resolver was built).
  bool runs_included_ytdlp() const;
  // The start-up check's verdict on yt-dlp: ready with `version`, or not available for `err`.
  // A failure of the copy next to the executable is told as that copy being damaged, with its
  // repair.
  void ytdlp_ready(const std::string& version);
  void ytdlp_unavailable(const std::string& err, bool missing);
  template <typename F>
  void update_shared(F&& f) {
    shared_->update(std::forward<F>(f));
    repaint_();
  }

  // Settings.
  config::Config config_;
  config::MinRole min_role_;
  std::uint64_t user_cooldown_seconds_;
  std::size_t max_queue_;
  std::size_t max_per_user_;
  std::filesystem::path cache_dir_;
  EnginePorts ports_;
  resolver::YtdlpResolver resolver_;

  // Request state.
  RequestQueue queue_;
  std::unordered_map<std::string, std::chrono::steady_clock::time_point, TextKeyHash, TextKeyEq> cooldowns_;
  bool follow_role_warned_ = false;
  std::deque<ReadyTrack> ready_;
  std::size_t resolving_ = 0;
  std::uint64_t last_play_ = 0;
  // The audio thread cannot decode (no FFmpeg): tracks are dropped at their turn, unplayed.
  bool decoder_missing_ = false;
  bool decoder_asked_ = false;  // PrepareDecoder sent
  std::uint64_t shown_play_ = 0;  // the Play number of the track last published as playing
  std::map<std::filesystem::path, std::size_t> file_holders_;
  // A request that asks again for what a held file answers takes that file: no second
  // yt-dlp run writes over (or, failing, deletes) a file that is queued or playing.
  std::map<SongQuery, resolver::ResolvedTrack> held_answers_;
  // The query of each resolve task in flight for a request still queued, by request number.
  std::map<std::uint64_t, SongQuery> in_flight_;
  ChatStatus chat_status_;

  // Connections. The engine keeps a sender of each of its channels, so they never close;
  // except the chat channel: each chat task gets a channel of its own, closed when the task is
  // aborted, so that nothing the task sends around its abort reaches the engine.
  std::unique_ptr<AudioPort> audio_;
  std::unique_ptr<ChatTask> chat_task_;
  sync::Sender<player::AudioEvent> audio_events_tx_;
  sync::Receiver<player::AudioEvent> audio_events_rx_;
  sync::Sender<resolver::ResolveOutcome> resolve_tx_;
  sync::Receiver<resolver::ResolveOutcome> resolve_rx_;
  sync::Receiver<chat::ChatMsg> chat_rx_;  // the current chat task's channel
  std::shared_ptr<sync::Waker> waker_ = std::make_shared<sync::Waker>();  // the loop's, on every input
  SharedStatePtr shared_;
  RepaintCallback repaint_;
};

}  // namespace quelvo::engine
