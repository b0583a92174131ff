// The settings file: read, corrected, written, read again. A document that reads gives a record
// that, corrected, writes to a text that reads back to the same record with nothing left to
// correct; the uncorrected record round-trips too whenever the writer takes it. Besides, the
// input, when it is well-formed UTF-8, goes through the TOML string writer as a yt-dlp path and
// must read back unchanged. Inputs run up to the reader's bound, MAX_DOCUMENT_BYTES (scripts/fuzz
// gives this target inputs of that length): the shapes that overflow the TOML library's stack,
// or that make it slow, are that long. In a campaign a read that takes a second fails: any
// document that the bounds accept reads in a few tens of milliseconds, far below that even with
// the fuzzer's instrumentation, so a slow one is a shape the bounds miss.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "config/config.hpp"
#include "config/toml_bounds.hpp"
#include "config/toml_read.hpp"
#include "config/toml_write.hpp"
#include "support.hpp"
#include "text/unicode.hpp"

namespace config = quelvo::config;

namespace {

// Equal records, taking two not-a-number volumes as equal (a NaN never equals itself).
bool same(const config::Config& a, const config::Config& b) {
  if (std::isnan(a.player.volume) && std::isnan(b.player.volume)) {
    config::Config x = a, y = b;
    x.player.volume = y.player.volume = 0.0f;
    return x == y;
  }
  return a == b && std::signbit(a.player.volume) == std::signbit(b.player.volume);
}

void round_trip(const config::Config& record) {
  auto written = config::serialize_config(record);
  if (!written) {
    FUZZ_CHECK(!written.error().empty());
    return;
  }
  auto back = config::deserialize_config(*written);
  FUZZ_CHECK(back.has_value());
  FUZZ_CHECK(same(*back, record));
  auto again = config::serialize_config(*back);
  FUZZ_CHECK(again.has_value() && *again == *written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view document(reinterpret_cast<const char*>(data), size);

#ifdef QUELVO_FUZZ_CAMPAIGN
  const auto started = std::chrono::steady_clock::now();
  auto read = config::deserialize_config(document);
  FUZZ_CHECK(std::chrono::steady_clock::now() - started < std::chrono::seconds(1));
#else
  auto read = config::deserialize_config(document);
#endif
  if (read) {
    round_trip(*read);
    config::Config corrected = *read;
    const auto notices = corrected.sanitize();
    for (const auto& n : notices) FUZZ_CHECK(!n.empty());
    // A corrected record always writes, and reads back as itself with nothing to correct. (Its
    // texts write at most twice as long as they are read, and the writer refuses a document
    // longer than the reader takes.)
    FUZZ_CHECK(config::serialize_config(corrected).has_value() || size > (config::MAX_DOCUMENT_BYTES - 1024) / 2);
    round_trip(corrected);
    config::Config twice = corrected;
    FUZZ_CHECK(twice.sanitize().empty());
    FUZZ_CHECK(twice == corrected);
  } else {
    FUZZ_CHECK(!read.error().empty());
  }

  if (quelvo::text::is_valid_utf8(document)) {
    config::Config c;
    c.tools.ytdlp_path = std::string(document);
    c.command.prefix = std::string(document);
    c.chat.ws_url = std::string(document);
    round_trip(c);
    FUZZ_CHECK(config::serialize_config(c).has_value() || 3 * 6 * size > config::MAX_DOCUMENT_BYTES);
    (void)config::is_valid_prefix(document);
  }
  return 0;
}
