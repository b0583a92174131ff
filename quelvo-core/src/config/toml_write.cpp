/*
 * Turns a Config into a TOML document that the reader can take back. serialize_config first
 * refuses anything that could not be read back: malformed UTF-8 in the three free texts, or a
 * count above the signed 64-bit range. It then writes the five tables in a fixed order, quoting
 * each text through toml_string and each float through toml_float. Last, it refuses a document
 * longer than MAX_DOCUMENT_BYTES. toml_string scans a text once and takes the first quoting form
 * that the scan allows, using escapes only when no raw form can hold the text.
 */
#include "config/toml_write.hpp"

#include <charconv>
#include <cstdint>
#include <limits>
#include <fmt/format.h>

#include "config/toml_bounds.hpp"
#include "text/unicode.hpp"

namespace quelvo::config {
namespace {

// Control characters that no raw TOML string may hold: U+0000 to U+001F and U+007F, but tab
// and line feed (which some forms hold as they are). U+0080 to U+009F are fine in TOML.
bool is_raw_forbidden(char c) {
  // The cast makes bytes of 0x80 and above compare as 128 to 255; as a signed char, a UTF-8 byte
  // would be negative, pass the `< 0x20` test and be flagged as a control.
  auto u = static_cast<unsigned char>(c);
  return (u < 0x20 && c != '\t' && c != '\n') || u == 0x7F;
}

// Each flag rules out one or more raw forms; the triple flags mark a run of three equal quotes,
// which would end a multi-line form early.
struct Scan {
  bool dquote = false, squote = false, backslash = false, line_feed = false, control = false;
  bool triple_dquote = false, triple_squote = false;
};

Scan scan(std::string_view s) {
  Scan r;
  // Each run counts the equal quotes that end at the current character, and any other character
  // resets it: in `a"""b` the third quote brings run_d to 3, while `"a"a"` never passes 1.
  int run_d = 0, run_s = 0;
  for (char c : s) {
    run_d = c == '"' ? run_d + 1 : 0;
    run_s = c == '\'' ? run_s + 1 : 0;
    if (run_d >= 3) r.triple_dquote = true;
    if (run_s >= 3) r.triple_squote = true;
    if (c == '"') r.dquote = true;
    if (c == '\'') r.squote = true;
    if (c == '\\') r.backslash = true;
    if (c == '\n') r.line_feed = true;
    if (is_raw_forbidden(c)) r.control = true;
  }
  return r;
}

std::string escaped(std::string_view s, bool multi_line) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      // A raw line feed would end a single-line string, so it is escaped there and kept only in
      // the multi-line form.
      case '\n': out += multi_line ? "\n" : "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default:
        if (is_raw_forbidden(c)) out += fmt::format("\\u{:04X}", static_cast<unsigned char>(c));
        else out += c;
    }
  }
  return out;
}

}  // namespace

// Example: `C:\bin\yt-dlp.exe` fails the basic form (backslash) and becomes the literal
// 'C:\bin\yt-dlp.exe'; `say "hi", it's` fails basic (double quote) and literal (single quote), and
// becomes multi-line basic.
std::string toml_string(std::string_view s) {
  const Scan f = scan(s);
  // No double quote, backslash, line feed or control is present, so escaping here changes only
  // tabs.
  if (!f.dquote && !f.backslash && !f.line_feed && !f.control) return "\"" + escaped(s, false) + "\"";
  // A literal string has no escapes, so backslashes stay as written; it cannot hold a single quote
  // or a line feed.
  if (!f.squote && !f.line_feed && !f.control) return fmt::format("'{}'", s);
  // TOML drops a line feed that directly follows the opening delimiter, so the text starts exactly
  // at the next line; a backslash would begin an escape here, so it rules this form out.
  if (!f.control && !f.backslash && !f.triple_dquote) return fmt::format("\"\"\"\n{}\"\"\"", s);
  // A multi-line literal takes backslashes and both kinds of quote as they are; only a run of
  // three single quotes would close it.
  if (!f.control && !f.triple_squote) return fmt::format("'''\n{}'''", s);
  // Only texts with a control character, or with both triple-quote runs, reach this point; with
  // line feeds the multi-line basic form keeps them raw and escapes the rest.
  if (f.line_feed) return "\"\"\"\n" + escaped(s, true) + "\"\"\"";
  return "\"" + escaped(s, false) + "\"";
}

// With no format given, to_chars writes the shortest round-trip form. For example, 0.5f gives
// "0.5", 1.0f gives "1" and then "1.0", and -0.0f gives "-0.0".
std::string toml_float(float value) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  std::string out(buf, ec == std::errc{} ? end : buf);
  // A whole number in plain digits would read back as an integer; exponents, "inf" and "nan"
  // are already floats.
  if (out.find_first_not_of("-0123456789") == std::string::npos) out += ".0";
  return out;
}

std::expected<std::string, std::string> serialize_config(const Config& c) {
  // Holds a reference into `c`, so the checked texts are the config's own and are not copied.
  struct Named {
    std::string_view key;
    const std::string& value;
  };
  for (const Named& n : {Named{"chat.ws_url", c.chat.ws_url}, Named{"command.prefix", c.command.prefix},
                         Named{"tools.ytdlp_path", c.tools.ytdlp_path}}) {
    if (!text::is_valid_utf8(n.value)) return std::unexpected(fmt::format("el texto de {} no es UTF-8 válido", n.key));
  }
  // Widens each count to 64 bits unsigned, so every field can be compared with the same bound.
  struct Count {
    std::string_view key;
    std::uint64_t value;
  };
  for (const Count& n : {Count{"player.max_track_seconds", c.player.max_track_seconds},
                         Count{"limits.user_cooldown_seconds", c.limits.user_cooldown_seconds},
                         Count{"limits.max_queue", c.limits.max_queue},
                         Count{"limits.max_per_user_in_queue", c.limits.max_per_user_in_queue},
                         Count{"limits.max_download_mb", c.limits.max_download_mb}}) {
    // TOML integers are signed 64-bit: a larger count could not be read back.
    if (n.value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return std::unexpected(fmt::format("{} = {} no cabe en un entero de TOML", n.key, n.value));
  }
  std::string out;
  out += "[chat]\n";
  out += "ws_url = " + toml_string(c.chat.ws_url) + "\n";
  out += "\n[command]\n";
  out += "prefix = " + toml_string(c.command.prefix) + "\n";
  // The role is written as its word, quoted like any other text.
  out += "min_role = " + toml_string(min_role_word(c.command.min_role)) + "\n";
  // fmt writes a bool as true or false, which are TOML's boolean literals.
  out += fmt::format("allow_urls = {}\n", c.command.allow_urls);
  out += "\n[player]\n";
  out += "volume = " + toml_float(c.player.volume) + "\n";
  out += fmt::format("max_track_seconds = {}\n", c.player.max_track_seconds);
  out += "\n[limits]\n";
  out += fmt::format("user_cooldown_seconds = {}\n", c.limits.user_cooldown_seconds);
  out += fmt::format("max_queue = {}\n", c.limits.max_queue);
  out += fmt::format("max_per_user_in_queue = {}\n", c.limits.max_per_user_in_queue);
  out += fmt::format("max_download_mb = {}\n", c.limits.max_download_mb);
  out += "\n[tools]\n";
  out += "ytdlp_path = " + toml_string(c.tools.ytdlp_path) + "\n";
  // The reader refuses a longer document, so the next start would set this one aside.
  if (out.size() > MAX_DOCUMENT_BYTES)
    return std::unexpected(fmt::format("el documento pasaría de {} bytes", MAX_DOCUMENT_BYTES));
  return out;
}

}  // namespace quelvo::config
