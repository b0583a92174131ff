/*
 * Decodes relay message text in two passes. First, read_envelope takes the event name and the
 * payload's raw JSON text from either the object or the array form. Then read_chat_data reads that
 * payload into ChatData, by key or by position. decode_message chains the two and sorts each
 * message into Event, Ignorable or Unreadable. Both payload forms go through read_field, so each
 * field gets the same rule either way: strict readers reject a wrong JSON kind, while lenient
 * readers turn it into an empty or absent value.
 */
#include "chat/decode.hpp"

#include <array>
#include <charconv>

#include <fmt/format.h>

#include "log/log.hpp"
#include "text/unicode.hpp"

namespace quelvo::chat {

namespace {

constexpr std::string_view LOG_TARGET = "quelvo_core::chat::client";
constexpr std::string_view RECORD_NAME = "struct ChatData";

// A relay message is at most 64 KiB, which already bounds the reader's work (it does not
// recurse), so a deeply nested but well-formed message is read like any other.
constexpr json::Options RELAY_JSON{.max_depth = json::NO_DEPTH_LIMIT};

// A strict string value, kept as a view of the text when it holds no escape.
std::expected<json::String, json::Error> strict_text_view(json::Reader& r) {
  // Checking the kind before reading makes a non-string fail with an error that names the expected
  // type.
  auto kind = r.peek();
  if (!kind) return std::unexpected(kind.error());
  if (*kind != json::Kind::String) return std::unexpected(json::invalid_type(r, "a string"));
  return r.read_string();
}

// The keys of ChatData in field order; the array form reads them by this position.
constexpr std::array<std::string_view, 9> CHAT_KEYS = {
    "comment", "uniqueId", "nickname", "userId", "msgId", "isModerator", "isSubscriber", "isHost", "followRole",
};

// Like strict_text_view, but it returns an owned string so the value outlives the message; only
// the comment field uses it, so a number or null there makes the whole payload unreadable.
std::expected<std::string, json::Error> strict_text(json::Reader& r) {
  auto kind = r.peek();
  if (!kind) return std::unexpected(kind.error());
  if (*kind != json::Kind::String) return std::unexpected(json::invalid_type(r, "a string"));
  auto s = r.read_string();
  if (!s) return std::unexpected(s.error());
  return s->take();
}

// The three flags accept only true or false; a string "true" or the number 1 is an error.
std::expected<bool, json::Error> strict_bool(json::Reader& r) {
  auto kind = r.peek();
  if (!kind) return std::unexpected(kind.error());
  if (*kind != json::Kind::Bool) return std::unexpected(json::invalid_type(r, "a boolean"));
  return r.read_bool();
}

// Reads the value of field `index` into `out`.
std::expected<void, json::Error> read_field(json::Reader& r, std::size_t index, ChatData& out) {
  // Each helper passes a reader error through unchanged, or else stores the value in the field.
  auto set_text = [&](std::expected<std::string, json::Error> v, std::string& field) -> std::expected<void, json::Error> {
    if (!v) return std::unexpected(std::move(v.error()));
    field = std::move(*v);
    return {};
  };
  auto set_bool = [&](std::expected<bool, json::Error> v, bool& field) -> std::expected<void, json::Error> {
    if (!v) return std::unexpected(std::move(v.error()));
    field = *v;
    return {};
  };
  // The index follows CHAT_KEYS (0 to 8), and default serves 8, followRole; neither caller passes
  // more, since the object form maps by key and the array form stops before a tenth element.
  switch (index) {
    case 0: return set_text(strict_text(r), out.comment);
    case 1: return set_text(lenient_text(r), out.uniqueId);
    case 2: return set_text(lenient_text(r), out.nickname);
    case 3: return set_text(lenient_text(r), out.userId);
    case 4: return set_text(lenient_text(r), out.msgId);
    case 5: return set_bool(strict_bool(r), out.isModerator);
    case 6: return set_bool(strict_bool(r), out.isSubscriber);
    case 7: return set_bool(strict_bool(r), out.isHost);
    default: {
      // lenient_opt_i64 never fails on a value's kind, so a text or boolean followRole leaves it
      // none instead of rejecting the payload.
      auto v = lenient_opt_i64(r);
      if (!v) return std::unexpected(std::move(v.error()));
      out.followRole = *v;
      return {};
    }
  }
}

std::expected<void, json::Error> read_chat_object(json::Reader& r, ChatData& out) {
  if (auto ok = r.begin_object(); !ok) return ok;
  // Bit i is set once CHAT_KEYS[i] has been read; nine bits fit easily in unsigned.
  unsigned seen = 0;
  while (true) {
    // Taken before next_key moves past the key, so a duplicate can be reported at the key rather
    // than at its value.
    const std::size_t key_at = r.value_offset();
    auto key = r.next_key();
    if (!key) return std::unexpected(std::move(key.error()));
    // The closing brace ends the object; fields never seen keep their defaults (empty text, false,
    // none).
    if (!*key) return {};
    const auto name = (*key)->name.view();
    std::size_t index = CHAT_KEYS.size();
    // Exact, case-sensitive match over the nine names, so "Comment" counts as an unknown key.
    for (std::size_t i = 0; i < CHAT_KEYS.size(); ++i) {
      if (CHAT_KEYS[i] == name) {
        index = i;
        break;
      }
    }
    // Unknown keys are skipped with their whole value, so extra relay fields do not make a payload
    // unreadable.
    if (index == CHAT_KEYS.size()) {
      if (auto ok = r.skip_value(); !ok) return ok;
      continue;
    }
    // For example, in {"comment":"a","comment":"b"} the second key finds bit 0 already set and
    // fails.
    if (seen & (1u << index)) {
      // The key itself is where the fault lies (past its comma).
      return std::unexpected(r.error_at(r.text().find('"', key_at), fmt::format("duplicate field `{}`", name)));
    }
    seen |= 1u << index;
    if (auto ok = read_field(r, index, out); !ok) return ok;
  }
}

std::expected<void, json::Error> read_chat_array(json::Reader& r, ChatData& out) {
  if (auto ok = r.begin_array(); !ok) return ok;
  // Element i fills field i, so ["hi","u1"] sets comment and uniqueId; a shorter array leaves the
  // remaining fields at their defaults.
  for (std::size_t index = 0;; ++index) {
    auto more = r.next_element();
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) return {};
    // This fires only once a tenth element exists, so exactly nine is accepted; ten elements
    // report "invalid length 10".
    if (index == CHAT_KEYS.size()) {
      return std::unexpected(r.error_at(
          r.value_offset(), fmt::format("invalid length {}, expected {} with {} elements", index + 1, RECORD_NAME,
                                        CHAT_KEYS.size())));
    }
    if (auto ok = read_field(r, index, out); !ok) return ok;
  }
}

std::expected<void, json::Error> read_envelope_object(json::Reader& r, Envelope& env) {
  if (auto ok = r.begin_object(); !ok) return ok;
  // The flags catch a repeated key and, at the end, a missing event; data is optional.
  bool has_event = false, has_data = false;
  while (true) {
    auto key = r.next_key();
    if (!key) return std::unexpected(std::move(key.error()));
    if (!*key) break;
    const auto name = (*key)->name.view();
    if (name == "event") {
      if (has_event) return std::unexpected(r.error_at(r.offset(), "duplicate field `event`"));
      has_event = true;
      // The event name is kept as a view into the message when it has no escapes, so an Envelope
      // must not outlive the text it was read from.
      auto event = strict_text_view(r);
      if (!event) return std::unexpected(std::move(event.error()));
      env.event = std::move(*event);
    } else if (name == "data") {
      if (has_data) return std::unexpected(r.error_at(r.offset(), "duplicate field `data`"));
      has_data = true;
      // The payload is kept as its exact JSON text, to be read later by read_chat_data; a literal
      // null counts as absent.
      auto data = r.capture_value();
      if (!data) return std::unexpected(std::move(data.error()));
      if (*data != "null") env.data = *data;
    } else if (auto ok = r.skip_value(); !ok) {
      return ok;
    }
  }
  if (!has_event) return std::unexpected(r.error_at(r.offset(), "missing field `event`"));
  return {};
}

}  // namespace

// Used for the name and id fields, which the relay may send as numbers.
std::expected<std::string, json::Error> lenient_text(json::Reader& r) {
  auto kind = r.peek();
  if (!kind) return std::unexpected(kind.error());
  switch (*kind) {
    case json::Kind::String: {
      auto s = r.read_string();
      if (!s) return std::unexpected(s.error());
      return s->take();
    }
    case json::Kind::Number: {
      auto n = r.read_number();
      if (!n) return std::unexpected(n.error());
      // Trying i64 and then u64 before double keeps large integer ids digit for digit instead of
      // rounding them through a double.
      if (auto i = n->as_i64()) return fmt::to_string(*i);
      if (auto u = n->as_u64()) return fmt::to_string(*u);
      if (auto f = n->as_f64()) return json::shortest_text(*f);
      // Beyond the largest double: no decimal of its own, so the number as written.
      return std::string(n->text());
    }
    // Null, booleans, objects and arrays are skipped whole and give "".
    default: {
      if (auto ok = r.skip_value(); !ok) return std::unexpected(ok.error());
      return std::string();
    }
  }
}

std::expected<std::optional<std::int64_t>, json::Error> lenient_opt_i64(json::Reader& r) {
  auto kind = r.peek();
  if (!kind) return std::unexpected(kind.error());
  switch (*kind) {
    case json::Kind::Null: {
      if (auto ok = r.read_null(); !ok) return std::unexpected(ok.error());
      return std::nullopt;
    }
    case json::Kind::Number: {
      auto n = r.read_number();
      if (!n) return std::unexpected(n.error());
      // A number that as_i64 cannot give, such as a fraction or one past the i64 range, becomes
      // none rather than an error.
      return n->as_i64();
    }
    case json::Kind::String: {
      auto s = r.read_string();
      if (!s) return std::unexpected(s.error());
      const std::string_view all = s->view();
      // Trim Unicode white space at both ends.
      std::size_t begin = all.size(), end = 0;
      // Walks scalar by scalar: begin lands on the first non-space scalar and end just past the
      // last one; for " 42 ", begin is 1 and end is 3.
      for (std::size_t pos = 0; pos < all.size();) {
        const std::size_t at = pos;
        if (!text::is_white_space(text::next_scalar(all, pos))) {
          if (begin == all.size()) begin = at;
          end = pos;
        }
      }
      // An empty or all-space string gives none.
      if (begin >= end) return std::nullopt;
      std::string_view digits = all.substr(begin, end - begin);
      bool negative = false;
      // One leading sign is allowed: "+5" gives 5, while "-" alone leaves no digits and gives
      // none.
      if (digits.front() == '+' || digits.front() == '-') {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
      }
      if (digits.empty()) return std::nullopt;
      // Only ASCII digits are accepted after the sign, so "1e3", "4 2" and "0x10" give none.
      for (char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
      // Parse with the sign so that the most negative value fits.
      std::string_view signed_text = negative ? all.substr(begin, end - begin) : digits;
      std::int64_t v = 0;
      // from_chars does not take a leading '+', so a positive value is parsed without its sign. A
      // negative value keeps its '-', so "-9223372036854775808" fits, while "9223372036854775808"
      // is out of range and gives none.
      auto [p, ec] = std::from_chars(signed_text.data(), signed_text.data() + signed_text.size(), v);
      if (ec != std::errc() || p != signed_text.data() + signed_text.size()) return std::nullopt;
      return v;
    }
    default: {
      if (auto ok = r.skip_value(); !ok) return std::unexpected(ok.error());
      return std::nullopt;
    }
  }
}

std::expected<Envelope, json::Error> read_envelope(std::string_view text) {
  json::Reader r(text, RELAY_JSON);
  Envelope env;
  auto kind = r.peek();
  if (!kind) return std::unexpected(kind.error());
  if (*kind == json::Kind::Object) {
    if (auto ok = read_envelope_object(r, env); !ok) return std::unexpected(std::move(ok.error()));
  } else if (*kind == json::Kind::Array) {
    if (auto ok = r.begin_array(); !ok) return std::unexpected(std::move(ok.error()));
    auto more = r.next_element();
    if (!more) return std::unexpected(std::move(more.error()));
    // An empty array has no event name, so it is not an envelope.
    if (!*more) return std::unexpected(r.error_at(r.offset(), "invalid length 0, expected an event name"));
    auto event = strict_text_view(r);
    if (!event) return std::unexpected(std::move(event.error()));
    env.event = std::move(*event);
    more = r.next_element();
    if (!more) return std::unexpected(std::move(more.error()));
    if (*more) {
      auto data = r.capture_value();
      if (!data) return std::unexpected(std::move(data.error()));
      if (*data != "null") env.data = *data;
      more = r.next_element();
      if (!more) return std::unexpected(std::move(more.error()));
      // A third element is reported at its own position.
      if (*more) return std::unexpected(r.error_at(r.value_offset(), "trailing characters"));
    }
  } else {
    return std::unexpected(json::invalid_type(r, "an envelope"));
  }
  // Rejects anything but white space after the envelope, so two envelopes in one text make it
  // unreadable.
  if (auto ok = r.finish(); !ok) return std::unexpected(std::move(ok.error()));
  return env;
}

std::expected<ChatData, json::Error> read_chat_data(std::string_view payload) {
  // A reader of its own over the payload makes error positions count from the payload's start.
  json::Reader r(payload, RELAY_JSON);
  ChatData out;
  auto kind = r.peek();
  if (!kind) return std::unexpected(kind.error());
  std::expected<void, json::Error> ok;
  if (*kind == json::Kind::Object) ok = read_chat_object(r, out);
  else if (*kind == json::Kind::Array) ok = read_chat_array(r, out);
  else return std::unexpected(json::invalid_type(r, RECORD_NAME));
  if (!ok) return std::unexpected(std::move(ok.error()));
  // Text left after the record, such as a second value, fails the payload.
  if (auto end = r.finish(); !end) return std::unexpected(std::move(end.error()));
  return out;
}

DecodeOutcome decode_message(std::string_view text, bool keep_raw) {
  auto env = read_envelope(text);
  if (!env) return {DecodeOutcome::Unreadable{}};
  // Any other event, and a chat with no payload or a null one, is well formed and so Ignorable,
  // not Unreadable.
  if (env->event.view() != "chat" || !env->data) return {DecodeOutcome::Ignorable{}};
  auto chat = read_chat_data(*env->data);
  if (!chat) {
    // Only a chat payload that fails is logged; an unreadable envelope is dropped silently.
    QUELVO_LOG(Debug, LOG_TARGET, "evento chat con un cuerpo que no se pudo leer", log::shown("err", chat.error().text()));
    return {DecodeOutcome::Unreadable{}};
  }
  auto data = std::make_unique<ChatData>(std::move(*chat));
  // raw copies the whole message, envelope included, not just the payload.
  if (keep_raw) data->raw = std::string(text);
  return {DecodeOutcome::Event{std::move(data)}};
}

}  // namespace quelvo::chat
