#pragma once
// Decoding of the chat relay's WebSocket text messages.
//
// Each message is a JSON envelope naming an event and carrying its payload, either as an
// object {"event": "...", "data": ...} or as an array ["...", data]. `decode_message` sorts a
// message into a chat comment (`ChatData`), a well-formed event without one, or a text that is
// not a relay message. Plain functions without shared state: any thread may call them.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "json/reader.hpp"

namespace quelvo::chat {

// One chat comment as the relay sends it. Field names are the relay's JSON keys.
struct ChatData {
  std::string comment;
  std::string uniqueId;
  std::string nickname;
  std::string userId;
  std::string msgId;
  bool isModerator = false;
  bool isSubscriber = false;
  bool isHost = false;
  std::optional<std::int64_t> followRole;
  // The whole message text, byte for byte, when the decoder was asked to keep it.
  std::optional<std::string> raw;

  friend bool operator==(const ChatData&, const ChatData&) = default;
};

// The envelope of one message. Both views point into the message text.
struct Envelope {
  json::String event;
  // The exact JSON text of the payload; none when absent or null.
  std::optional<std::string_view> data;
};

struct DecodeOutcome {
  struct Event {
    std::unique_ptr<ChatData> data;  // never null
  };
  struct Ignorable {};
  struct Unreadable {};
  std::variant<Event, Ignorable, Unreadable> value;

  bool is_event() const noexcept { return std::holds_alternative<Event>(value); }
  bool is_ignorable() const noexcept { return std::holds_alternative<Ignorable>(value); }
  bool is_unreadable() const noexcept { return std::holds_alternative<Unreadable>(value); }
};

// Reads one relay message. With keep_raw, an Event's `raw` holds a copy of the whole text.
// Logs DEBUG "evento chat con un cuerpo que no se pudo leer" (target quelvo_core::chat::client)
// when a chat event's payload does not fit ChatData; nothing else is logged.
DecodeOutcome decode_message(std::string_view text, bool keep_raw);

// The envelope of a whole message text (white space allowed around it).
std::expected<Envelope, json::Error> read_envelope(std::string_view text);

// A chat payload's JSON text read as ChatData (object by key or array by position); positions in
// the error are counted within `payload`. `raw` is left none.
std::expected<ChatData, json::Error> read_chat_data(std::string_view payload);

// Any JSON value as text: a string's text, a number's decimal text, "" for everything else.
std::expected<std::string, json::Error> lenient_text(json::Reader& reader);

// Any JSON value as an optional signed 64-bit integer: an integer number in range, or a string
// holding one (Unicode white space around it allowed); none for everything else.
std::expected<std::optional<std::int64_t>, json::Error> lenient_opt_i64(json::Reader& reader);

}  // namespace quelvo::chat
