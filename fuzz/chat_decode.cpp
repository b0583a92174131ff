// Relay message decoding, with and without the raw copy. Both calls sort the message the same
// way and decode the same comment; the raw copy is the whole message exactly. The outcome
// agrees with the envelope and payload readers and with the JSON reader: a message that is
// not unreadable is one JSON document, and a comment holds what a second JSON library reads
// from the same message.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "chat/decode.hpp"
#include "json/reader.hpp"
#include "support.hpp"
#include "text/unicode.hpp"

namespace chat = quelvo::chat;
namespace json = quelvo::json;
namespace text = quelvo::text;

namespace {

// Relay messages are read at any depth.
bool is_json_document(std::string_view s) {
  json::Reader r(s, json::Options{.max_depth = json::NO_DEPTH_LIMIT});
  return r.skip_value().has_value() && r.finish().has_value();
}

const chat::ChatData& data_of(const chat::DecodeOutcome& o) {
  return *std::get<chat::DecodeOutcome::Event>(o.value).data;
}

// The lenient field readers on the whole text: they fail only on malformed JSON, and a number
// read as text reads back to the same value.
void check_lenient(std::string_view text) {
  const bool well_formed = is_json_document(text);
  {
    json::Reader r(text);
    auto t = chat::lenient_text(r);
    if (well_formed) FUZZ_CHECK(t.has_value() && r.finish().has_value());
    if (t) FUZZ_CHECK(text::is_valid_utf8(*t));
    json::Reader n(text);
    auto number = n.read_number();
    if (t && number && n.finish()) {
      if (auto i = number->as_i64()) FUZZ_CHECK(*t == std::to_string(*i));
      else if (auto u = number->as_u64()) FUZZ_CHECK(*t == std::to_string(*u));
      else if (auto f = number->as_f64()) FUZZ_CHECK(std::strtod(t->c_str(), nullptr) == *f);
    }
  }
  {
    json::Reader r(text);
    auto v = chat::lenient_opt_i64(r);
    if (well_formed) FUZZ_CHECK(v.has_value() && r.finish().has_value());
    json::Reader n(text);
    auto number = n.read_number();
    if (v && number && n.finish()) FUZZ_CHECK(*v == number->as_i64());
  }
}

// The strict fields as the other library reads them (object forms only; it refuses numbers
// beyond the largest double, which the lenient fields take).
void same_as_the_other_library(std::string_view message, const chat::ChatData& d) {
  nlohmann::json j;
  try {
    j = nlohmann::json::parse(message.begin(), message.end());
  } catch (const nlohmann::json::out_of_range& e) {
    FUZZ_CHECK(e.id == 406);  // a number beyond the largest double
    return;
  } catch (const nlohmann::json::exception&) {
    FUZZ_CHECK(!"the other library refuses the message");
  }
  if (!j.is_object()) return;
  const auto& payload = j.at("data");
  if (!payload.is_object()) return;
  auto text = [&](const char* key, const std::string& ours) {
    if (payload.contains(key)) FUZZ_CHECK(payload[key].get<std::string>() == ours);
    else FUZZ_CHECK(ours.empty());
  };
  auto flag = [&](const char* key, bool ours) {
    if (payload.contains(key)) FUZZ_CHECK(payload[key].get<bool>() == ours);
    else FUZZ_CHECK(!ours);
  };
  text("comment", d.comment);
  flag("isModerator", d.isModerator);
  flag("isSubscriber", d.isSubscriber);
  flag("isHost", d.isHost);
  for (const char* key : {"uniqueId", "nickname", "userId", "msgId"}) {
    if (payload.contains(key) && payload[key].is_string()) {
      const std::string& ours = key == std::string_view("uniqueId") ? d.uniqueId
                                : key == std::string_view("nickname") ? d.nickname
                                : key == std::string_view("userId")   ? d.userId
                                                                      : d.msgId;
      FUZZ_CHECK(payload[key].get<std::string>() == ours);
    }
  }
  if (payload.contains("followRole") && payload["followRole"].is_number_integer()) {
    const auto& role = payload["followRole"];
    if (role.is_number_unsigned() && role.get<std::uint64_t>() > std::uint64_t{INT64_MAX}) FUZZ_CHECK(!d.followRole);
    else FUZZ_CHECK(d.followRole == role.get<std::int64_t>());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  quelvo::fuzz::listen_to_logs();
  const std::string_view message(reinterpret_cast<const char*>(data), size);

  const auto plain = chat::decode_message(message, false);
  const auto kept = chat::decode_message(message, true);
  FUZZ_CHECK(plain.value.index() == kept.value.index());

  check_lenient(message);

  const auto envelope = chat::read_envelope(message);
  if (!envelope) {
    FUZZ_CHECK(plain.is_unreadable());
    return 0;
  }
  FUZZ_CHECK(is_json_document(message));
  FUZZ_CHECK(text::is_valid_utf8(envelope->event.view()));

  const bool chat_with_payload = envelope->event.view() == "chat" && envelope->data.has_value();
  if (envelope->data) {
    // The payload is the exact text of a JSON value inside the message.
    const std::string_view payload = *envelope->data;
    FUZZ_CHECK(payload.data() >= message.data() && payload.data() + payload.size() <= message.data() + message.size());
    FUZZ_CHECK(is_json_document(payload));
    FUZZ_CHECK(payload != "null");
  }
  if (!chat_with_payload) {
    FUZZ_CHECK(plain.is_ignorable());
    return 0;
  }

  const auto record = chat::read_chat_data(*envelope->data);
  FUZZ_CHECK(record.has_value() == plain.is_event());
  if (!record) return 0;

  const auto& a = data_of(plain);
  const auto& b = data_of(kept);
  FUZZ_CHECK(!a.raw.has_value());
  FUZZ_CHECK(b.raw.has_value() && *b.raw == message);
  chat::ChatData b_without_raw = b;
  b_without_raw.raw.reset();
  FUZZ_CHECK(a == b_without_raw);
  FUZZ_CHECK(a == *record);
  same_as_the_other_library(message, a);
  for (std::string_view field : {std::string_view(a.comment), std::string_view(a.uniqueId), std::string_view(a.nickname),
                                 std::string_view(a.userId), std::string_view(a.msgId)})
    FUZZ_CHECK(text::is_valid_utf8(field));
  return 0;
}
