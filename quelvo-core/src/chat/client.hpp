#pragma once
// The chat relay client task: keeps a plain WebSocket connection to TikFinity Desktop's local
// relay, decodes each text message and reports to its owner through a channel of ChatMsg.
//
// Spawn it with sync::spawn_task on a (multi-threaded) io_context and keep the handle:
//   auto task = sync::spawn_task(net, chat::run_chat_client(std::move(url), false, tx));
// It reconnects without end with a growing pause, and ends only when its owner aborts it (at
// any of its waits: connecting, reading, pausing) or when a send finds the receiver gone. A wait
// that completed just ahead of the abort may still send one message; an owner that must hear
// nothing after its abort closes the receiver then (the task ends at that send). It shares
// nothing with its owner but the channel.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include <boost/asio/awaitable.hpp>

#include "chat/decode.hpp"
#include "sync/channel.hpp"
#include "url/url.hpp"

namespace quelvo::chat {

inline constexpr std::size_t MAX_WS_MESSAGE_BYTES = 65'536;
inline constexpr std::size_t MAX_WS_FRAME_BYTES = 65'536;
inline constexpr std::uint32_t NOT_TIKFINITY_STREAK = 10;
inline constexpr std::uint32_t STABLE_CONNECTION_SECS = 60;
inline constexpr std::uint32_t BACKOFF_MAX_SHIFT = 16;
inline constexpr std::uint32_t BACKOFF_MAX_SECS = 30;
// Read and write buffers of each connection.
inline constexpr std::size_t WS_BUFFER_BYTES = 131'072;
// Bound on the TCP connection and the opening handshake together.
inline constexpr std::uint32_t CONNECT_TIMEOUT_SECS = 10;
// Bound on every write to the relay (the opening request, each Pong, a Close): a relay that
// takes none of it for this long has stopped reading, and the connection is lost.
inline constexpr std::uint32_t WRITE_TIMEOUT_SECS = 10;

inline constexpr std::string_view CONNECT_FAILED_TEXT =
    "No se pudo conectar con TikFinity. Abre TikFinity Desktop y conéctalo a tu cuenta.";
inline constexpr std::string_view RELAY_CLOSED_TEXT = "TikFinity cerró la conexión.";
inline constexpr std::string_view CONNECTION_LOST_TEXT = "Se perdió la conexión con TikFinity.";

// One message from the task to its owner.
struct ChatMsg {
  struct Connecting {
    std::uint32_t attempt = 0;  // 1 for the first attempt
  };
  // After the handshake; again when a readable message follows a NotTikFinity.
  struct Connected {};
  struct Event {
    std::unique_ptr<ChatData> data;  // never null; owned by the receiver
  };
  struct Disconnected {
    std::string reason;  // one of the three texts above
  };
  // The tenth unreadable text message in a row: the peer does not speak the relay's protocol.
  struct NotTikFinity {};
  std::variant<Connecting, Connected, Event, Disconnected, NotTikFinity> value;
};

// The pause before the next attempt, in whole seconds: min(2^min(attempt-1, 16), 30), with
// attempt-1 stopping at 0.
std::uint32_t backoff_delay(std::uint32_t attempt) noexcept;

// The task's waits. The defaults are the shipped values; tests shorten them.
struct ClientTiming {
  std::chrono::milliseconds backoff_second{1000};  // length of one second of back-off
  std::chrono::milliseconds stable_connection{STABLE_CONNECTION_SECS * 1000};
  std::chrono::milliseconds connect_timeout{CONNECT_TIMEOUT_SECS * 1000};
  std::chrono::milliseconds write_timeout{WRITE_TIMEOUT_SECS * 1000};
  // Told of each pause between attempts once it has been slept: the pause asked for, and the
  // time the task measured around its own wait (never less than asked). Called on the task's
  // thread; tests use it to see the pauses where they are taken. Empty in the program.
  std::function<void(std::chrono::milliseconds asked, std::chrono::steady_clock::duration slept)> on_pause;
};

// The task. `url` must use the ws scheme (any other scheme fails every attempt). With keep_raw,
// each ChatData carries the whole message text.
boost::asio::awaitable<void> run_chat_client(url::Url url, bool keep_raw, sync::Sender<ChatMsg> tx,
                                             ClientTiming timing = {});

}  // namespace quelvo::chat
