/*
 * A pull reader over one JSON text held as a string view: the caller asks for each value in turn
 * with peek, the read_* methods, begin_object and next_key, begin_array and next_element, or
 * skip_value and capture_value, and ends with finish. pos_ is the byte offset; depth_ with the
 * inline and deep is-object flags forms the container stack; first_ says the current container has
 * no member yet; top_done_ marks the single top-level value as read. Strings without escapes come
 * back as views into the text, so they must not outlive it. Errors carry a message with one-based
 * line and column.
 */
#include "json/reader.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "text/unicode.hpp"

namespace quelvo::json {

namespace {

// Only the four JSON white-space bytes count; any other byte between tokens is an error.
bool is_json_white(unsigned char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(unsigned char c) noexcept { return c >= '0' && c <= '9'; }

int hex_value(unsigned char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // -1 marks a non-hex byte, which read_hex4 checks for.
  return -1;
}

// Length of the well-formed UTF-8 sequence that starts at p (lead byte >= 0x80), or 0.
std::size_t utf8_sequence_length(const unsigned char* p, const unsigned char* end) noexcept {
  const unsigned char c = p[0];
  auto cont = [&](std::size_t i, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
    // Bounds-checked, so a sequence cut off by the end of the text gives 0 instead of reading past
    // end.
    return p + i < end && p[i] >= lo && p[i] <= hi;
  };
  // The lead and second-byte ranges exclude overlong forms (C0, C1, E0 80..9F, F0 80..8F),
  // surrogates (ED A0..BF) and scalars above U+10FFFF (F4 90.., F5 and up), so ED A0 80 gives 0.
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c == 0xE0) return cont(1, 0xA0) && cont(2) ? 3 : 0;
  if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) return cont(1) && cont(2) ? 3 : 0;
  if (c == 0xED) return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;  // no surrogates
  if (c == 0xF0) return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
  if (c >= 0xF1 && c <= 0xF3) return cont(1) && cont(2) && cont(3) ? 4 : 0;
  if (c == 0xF4) return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
  return 0;
}

// A string shown as the common libraries show it in their messages: quoted, with escapes.
std::string quoted(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) out += fmt::format("\\u{{{:x}}}", c);
        else out.push_back(static_cast<char>(c));
    }
  }
  out += '"';
  return out;
}

}  // namespace

std::string Error::text() const { return fmt::format("{} at line {} column {}", message, line, column); }

// ---- Number ----

bool Number::is_integer() const noexcept { return text_.find_first_of(".eE") == std::string_view::npos; }

std::optional<std::int64_t> Number::as_i64() const noexcept {
  if (!is_integer()) return std::nullopt;
  std::int64_t v = 0;
  // from_chars must consume the whole text; a value outside int64 such as 9223372036854775808
  // fails with result_out_of_range and gives nothing.
  auto [end, ec] = std::from_chars(text_.data(), text_.data() + text_.size(), v);
  if (ec != std::errc() || end != text_.data() + text_.size()) return std::nullopt;
  return v;
}

std::optional<std::uint64_t> Number::as_u64() const noexcept {
  if (!is_integer()) return std::nullopt;
  // Unsigned from_chars refuses a leading minus, so "-0" is mapped to 0 by hand while "-1" still
  // fails.
  if (text_ == "-0") return 0;
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(text_.data(), text_.data() + text_.size(), v);
  if (ec != std::errc() || end != text_.data() + text_.size()) return std::nullopt;
  return v;
}

std::optional<double> Number::as_f64() const noexcept {
  double v = 0;
  auto [end, ec] = std::from_chars(text_.data(), text_.data() + text_.size(), v);
  if (ec == std::errc()) {
    // An infinite result is refused like an overflow, so callers only ever get finite values.
    if (std::isinf(v)) return std::nullopt;
    return v;
  }
  // Any failure other than out of range is returned as no value; only out of range is looked into
  // further.
  if (ec != std::errc::result_out_of_range) return std::nullopt;
  // Out of range: tell overflow from underflow by the decimal exponent of the first non-zero
  // digit (the grammar has been checked, so the text is well formed).
  const bool negative = !text_.empty() && text_[0] == '-';
  std::size_t i = negative ? 1 : 0;
  long long magnitude = 0;  // position of the first significant digit relative to the point
  bool seen_point = false, seen_digit = false;
  for (; i < text_.size() && text_[i] != 'e' && text_[i] != 'E'; ++i) {
    const char c = text_[i];
    if (c == '.') {
      seen_point = true;
      continue;
    }
    if (!seen_digit && c == '0') {
      // Zeros after the point and before the first significant digit lower the magnitude: "0.001"
      // ends at -2.
      if (seen_point) --magnitude;
      continue;
    }
    if (!seen_digit) seen_digit = true;
    // Every digit before the point, from the first significant one on, raises it: "120.5" gives 3.
    if (!seen_point) ++magnitude;
  }
  // No non-zero digit means the value is zero, with the text's sign kept.
  if (!seen_digit) return negative ? -0.0 : 0.0;
  long long exponent = 0;
  if (i < text_.size()) {
    ++i;
    bool exp_negative = false;
    if (text_[i] == '+' || text_[i] == '-') exp_negative = text_[i++] == '-';
    // The exponent is capped at 1e9 so a long run of exponent digits cannot overflow the
    // accumulator.
    for (; i < text_.size(); ++i) exponent = std::min<long long>(exponent * 10 + (text_[i] - '0'), 1'000'000'000);
    if (exp_negative) exponent = -exponent;
  }
  // A positive sum means the value is at least 10 to that power and overflowed: "1e400" gives 1 +
  // 400 and no value, while "0.001e-400" gives -2 - 400 and underflows to zero.
  if (magnitude + exponent > 0) return std::nullopt;
  return negative ? -0.0 : 0.0;
}

std::string shortest_text(double value) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  // to_chars with no format gives the shortest text that reads back to the same double; a failure
  // gives an empty string.
  return std::string(buf, ec == std::errc() ? end : buf);
}

// ---- Reader ----

Reader::Reader(std::string_view text, Options options) noexcept
    : text_(text),
      max_depth_(options.max_depth),
      report_repeated_(options.report_repeated_keys) {}

Error Reader::error_at(std::size_t offset, std::string message) const {
  // Offsets past the end are clamped to the end.
  offset = std::min(offset, text_.size());
  Error e{std::move(message), 1, 0};
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text_[i] == '\n') {
      ++e.line;
      line_start = i + 1;
    }
  }
  e.column = offset - line_start + (offset < text_.size() ? 1 : 0);
  return e;
}

Error Reader::eof_error() const {
  if (depth_ == 0) return error_here("EOF while parsing a value");
  // Inside a container the message names the innermost one.
  return error_here(is_object_at(depth_ - 1) ? "EOF while parsing an object" : "EOF while parsing a list");
}

void Reader::skip_white() noexcept {
  while (pos_ < text_.size() && is_json_white(static_cast<unsigned char>(text_[pos_]))) ++pos_;
}

std::size_t Reader::value_offset() {
  skip_white();
  return pos_;
}

std::expected<void, Error> Reader::start_value() {
  skip_white();
  // A second top-level value is refused as trailing characters before any end-of-text check.
  if (depth_ == 0 && top_done_) return std::unexpected(error_here("trailing characters"));
  if (pos_ >= text_.size()) return std::unexpected(depth_ == 0 ? error_here("EOF while parsing a value") : eof_error());
  return {};
}

void Reader::end_value() noexcept {
  // A finished top-level value completes the document; a member or element clears first_, so the
  // next one needs a separator.
  if (depth_ == 0) top_done_ = true;
  else first_ = false;
}

std::expected<Kind, Error> Reader::peek() {
  if (auto ok = start_value(); !ok) return std::unexpected(ok.error());
  // Classifies by the first byte only and consumes nothing; "tru" is called Bool here and fails
  // later in scan_literal.
  switch (text_[pos_]) {
    case '{': return Kind::Object;
    case '[': return Kind::Array;
    case '"': return Kind::String;
    case 't':
    case 'f': return Kind::Bool;
    case 'n': return Kind::Null;
    default:
      if (text_[pos_] == '-' || is_digit(static_cast<unsigned char>(text_[pos_]))) return Kind::Number;
      return std::unexpected(error_here("expected value"));
  }
}

std::expected<void, Error> Reader::scan_literal(std::string_view word) {
  for (std::size_t i = 0; i < word.size(); ++i) {
    // Errors point at the first missing or differing byte: "nul" fails at offset 3 with EOF, "nux"
    // at offset 2.
    if (pos_ + i >= text_.size()) return std::unexpected(error_at(pos_ + i, "EOF while parsing a value"));
    if (text_[pos_ + i] != word[i]) return std::unexpected(error_at(pos_ + i, "expected ident"));
  }
  pos_ += word.size();
  end_value();
  return {};
}

std::expected<void, Error> Reader::read_null() {
  auto k = peek();
  if (!k) return std::unexpected(k.error());
  // A value of another kind goes to invalid_type, which consumes it to describe it, leaving the
  // reader after it.
  if (*k != Kind::Null) return std::unexpected(invalid_type(*this, "unit"));
  return scan_literal("null");
}

std::expected<bool, Error> Reader::read_bool() {
  auto k = peek();
  if (!k) return std::unexpected(k.error());
  if (*k != Kind::Bool) return std::unexpected(invalid_type(*this, "a boolean"));
  // The kind was decided from the first byte; scan_literal then checks the rest of the word.
  const bool value = text_[pos_] == 't';
  if (auto ok = scan_literal(value ? "true" : "false"); !ok) return std::unexpected(ok.error());
  return value;
}

std::expected<std::string_view, Error> Reader::scan_number() {
  const std::size_t start = pos_;
  std::size_t p = pos_;
  // at() returns 0 past the end, which no digit test accepts, so a number cut off by the end fails
  // as invalid.
  auto at = [&](std::size_t i) -> unsigned char { return i < text_.size() ? static_cast<unsigned char>(text_[i]) : 0; };
  if (at(p) == '-') ++p;
  // The grammar is an optional minus, a lone 0 or a non-zero digit with more digits, then an
  // optional fraction and exponent that each need a digit. In "01" only "0" is taken; the "1" is
  // left for the caller's next check.
  if (at(p) == '0') {
    ++p;
  } else if (at(p) >= '1' && at(p) <= '9') {
    while (is_digit(at(p))) ++p;
  } else {
    return std::unexpected(error_at(p, "invalid number"));
  }
  if (at(p) == '.') {
    ++p;
    if (!is_digit(at(p))) return std::unexpected(error_at(p, "invalid number"));
    while (is_digit(at(p))) ++p;
  }
  if (at(p) == 'e' || at(p) == 'E') {
    ++p;
    if (at(p) == '+' || at(p) == '-') ++p;
    if (!is_digit(at(p))) return std::unexpected(error_at(p, "invalid number"));
    while (is_digit(at(p))) ++p;
  }
  pos_ = p;
  end_value();
  // Returns the exact source text, which Number converts only when asked.
  return text_.substr(start, p - start);
}

std::expected<Number, Error> Reader::read_number() {
  auto k = peek();
  if (!k) return std::unexpected(k.error());
  if (*k != Kind::Number) return std::unexpected(invalid_type(*this, "a number"));
  auto t = scan_number();
  if (!t) return std::unexpected(t.error());
  return Number(*t);
}

// Called with pos_ on the opening quote. Returns the raw bytes between the quotes; once an escape
// occurs, escaped is true and *out, if given, holds the decoded text, built from the plain
// stretches up to each escape plus each decoded escape. Leaves pos_ after the closing quote and
// leaves end_value to the caller.
std::expected<std::string_view, Error> Reader::scan_string(std::string* out, bool& escaped) {
  const auto* base = reinterpret_cast<const unsigned char*>(text_.data());
  const auto* end = base + text_.size();
  const auto* p = base + pos_ + 1;  // past the opening quote
  const auto* start = p;
  const auto* flushed = p;  // first byte not yet copied to *out
  escaped = false;
  auto fail = [&](const unsigned char* at, const char* message) {
    return std::unexpected(error_at(static_cast<std::size_t>(at - base), message));
  };
  auto read_hex4 = [&](const unsigned char* q, char32_t& v) -> int {
    // 0 ok, 1 end of text, 2 not a hex digit
    v = 0;
    for (int i = 0; i < 4; ++i) {
      if (q + i >= end) return 1;
      const int h = hex_value(q[i]);
      if (h < 0) return 2;
      v = (v << 4) | static_cast<char32_t>(h);
    }
    return 0;
  };
  while (true) {
    while (p < end && *p >= 0x20 && *p < 0x80 && *p != '"' && *p != '\\') ++p;
    if (p >= end) return fail(p, "EOF while parsing a string");
    const unsigned char c = *p;
    if (c == '"') {
      // The last plain stretch is copied only once decoding has begun; with no escape *out stays
      // untouched and the raw view is the answer.
      if (escaped && out) out->append(reinterpret_cast<const char*>(flushed), static_cast<std::size_t>(p - flushed));
      pos_ = static_cast<std::size_t>(p + 1 - base);
      return std::string_view(reinterpret_cast<const char*>(start), static_cast<std::size_t>(p - start));
    }
    if (c < 0x20) return fail(p, "control character (\\u0000-\\u001F) found while parsing a string");
    if (c >= 0x80) {
      const std::size_t n = utf8_sequence_length(p, end);
      // Malformed UTF-8 inside a string is an error, not passed on.
      if (n == 0) return fail(p, "invalid UTF-8 in string");
      p += n;
      continue;
    }
    // An escape.
    if (out) {
      // The first escape starts *out afresh from the opening quote; later escapes only append.
      if (!escaped) out->clear();
      out->append(reinterpret_cast<const char*>(flushed), static_cast<std::size_t>(p - flushed));
    }
    escaped = true;
    const unsigned char* esc = p;
    // A backslash as the last byte is reported at the end of the text.
    if (p + 1 >= end) return fail(p + 1, "EOF while parsing a string");
    char simple = 0;
    switch (p[1]) {
      case '"': simple = '"'; break;
      case '\\': simple = '\\'; break;
      case '/': simple = '/'; break;
      case 'b': simple = '\b'; break;
      case 'f': simple = '\f'; break;
      case 'n': simple = '\n'; break;
      case 'r': simple = '\r'; break;
      case 't': simple = '\t'; break;
      case 'u': break;
      default: return fail(p + 1, "invalid escape");
    }
    if (simple) {
      if (out) out->push_back(simple);
      p += 2;
      flushed = p;
      continue;
    }
    char32_t cp = 0;
    if (int r = read_hex4(p + 2, cp); r != 0) {
      // A cut-off escape is an EOF error at the text's end; a non-hex byte is reported at the
      // escape's first hex digit.
      return r == 1 ? fail(end, "EOF while parsing a string") : fail(p + 2, "invalid escape");
    }
    p += 6;
    // A low surrogate with no high one before it cannot form a scalar.
    if (cp >= 0xDC00 && cp <= 0xDFFF) return fail(esc, "lone trailing surrogate in hex escape");
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      // A high surrogate followed only by a final backslash is a cut-off text, not a lone
      // surrogate.
      if (p + 1 >= end && p < end && *p == '\\') return fail(end, "EOF while parsing a string");
      if (p >= end) return fail(end, "EOF while parsing a string");
      if (p + 1 >= end || p[0] != '\\' || p[1] != 'u') return fail(esc, "lone leading surrogate in hex escape");
      char32_t low = 0;
      if (int r = read_hex4(p + 2, low); r != 0) {
        return r == 1 ? fail(end, "EOF while parsing a string") : fail(p + 2, "invalid escape");
      }
      if (low < 0xDC00 || low > 0xDFFF) return fail(esc, "lone leading surrogate in hex escape");
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
      p += 6;
    }
    if (out) text::append_utf8(*out, cp);
    flushed = p;
  }
}

std::expected<String, Error> Reader::read_string() {
  auto k = peek();
  if (!k) return std::unexpected(k.error());
  if (*k != Kind::String) return std::unexpected(invalid_type(*this, "a string"));
  std::string owned;
  bool escaped = false;
  auto raw = scan_string(&owned, escaped);
  if (!raw) return std::unexpected(raw.error());
  end_value();
  // A borrowed String points into the reader's text and is valid only as long as that text is.
  return escaped ? String::owned(std::move(owned)) : String::borrowed(*raw);
}

std::expected<void, Error> Reader::push(bool is_object) {
  // Checked before the bracket is consumed, so the error points at it.
  if (depth_ >= max_depth_) return std::unexpected(error_here("recursion limit exceeded"));
  if (depth_ < INLINE_DEPTH) {
    is_object_[depth_] = is_object;
  } else {
    // Deeper levels use the vector; resizing first drops flags left by deeper containers that have
    // since closed, so the push lands at index depth_ - INLINE_DEPTH.
    deep_is_object_.resize(depth_ - INLINE_DEPTH);
    deep_is_object_.push_back(is_object);
  }
  ++depth_;
  // Consumes the opening bracket or brace; first_ marks the new container as having no member yet.
  ++pos_;
  first_ = true;
  if (report_repeated_ && is_object) {
    // keys_ grows to one list per object depth reached, and each new object starts with an empty
    // list.
    if (keys_.size() < depth_) keys_.resize(depth_);
    keys_[depth_ - 1].clear();
  }
  return {};
}

std::expected<void, Error> Reader::begin_object() {
  auto k = peek();
  if (!k) return std::unexpected(k.error());
  if (*k != Kind::Object) return std::unexpected(invalid_type(*this, "a map"));
  return push(true);
}

std::expected<void, Error> Reader::begin_array() {
  auto k = peek();
  if (!k) return std::unexpected(k.error());
  if (*k != Kind::Array) return std::unexpected(invalid_type(*this, "a sequence"));
  return push(false);
}

std::expected<Key, Error> Reader::read_key() {
  Key key;
  std::string owned;
  bool escaped = false;
  auto raw = scan_string(&owned, escaped);
  if (!raw) return std::unexpected(raw.error());
  key.name = escaped ? String::owned(std::move(owned)) : String::borrowed(*raw);
  skip_white();
  if (pos_ >= text_.size()) return std::unexpected(eof_error());
  if (text_[pos_] != ':') return std::unexpected(error_here("expected `:`"));
  ++pos_;
  // The member has begun with its key, so the next member must be preceded by a comma.
  first_ = false;
  if (report_repeated_) {
    auto& seen = keys_[depth_ - 1];
    const auto name = key.name.view();
    // A linear search over the keys already seen in this object; only a key's first occurrence is
    // stored.
    key.repeated = std::find(seen.begin(), seen.end(), name) != seen.end();
    if (!key.repeated) seen.emplace_back(name);
  }
  return key;
}

std::expected<std::optional<Key>, Error> Reader::next_key() {
  if (depth_ == 0 || !is_object_at(depth_ - 1)) return std::unexpected(error_here("not inside an object"));
  auto closed = object_member_start();
  if (!closed) return std::unexpected(closed.error());
  // The closing brace was consumed and depth_ lowered; an empty optional means the object has
  // ended.
  if (*closed) return std::optional<Key>();
  auto key = read_key();
  if (!key) return std::unexpected(key.error());
  return std::optional<Key>(std::move(*key));
}

// At a member boundary of the innermost object: either its closing brace, which is consumed
// (true), or the separator before the next member, after which pos_ stands on the key (false).
std::expected<bool, Error> Reader::object_member_start() {
  skip_white();
  if (pos_ >= text_.size()) return std::unexpected(eof_error());
  char c = text_[pos_];
  if (c == '}') {
    ++pos_;
    // depth_ is lowered before end_value, so the closed container counts as a finished value of
    // its parent, or as the top-level value.
    --depth_;
    end_value();
    return true;
  }
  if (!first_) {
    if (c != ',') return std::unexpected(error_here("expected `,` or `}`"));
    ++pos_;
    skip_white();
    if (pos_ >= text_.size()) return std::unexpected(eof_error());
    c = text_[pos_];
    // A comma followed straight by the brace, as in {"a":1,}, is refused.
    if (c == '}') return std::unexpected(error_here("trailing comma"));
  }
  // Leaves pos_ on the opening quote, as scan_string expects.
  if (c != '"') return std::unexpected(error_here("key must be a string"));
  return false;
}

std::expected<bool, Error> Reader::next_element() {
  if (depth_ == 0 || is_object_at(depth_ - 1)) return std::unexpected(error_here("not inside an array"));
  skip_white();
  if (pos_ >= text_.size()) return std::unexpected(eof_error());
  const char c = text_[pos_];
  if (c == ']') {
    ++pos_;
    --depth_;
    end_value();
    return false;
  }
  if (!first_) {
    if (c != ',') return std::unexpected(error_here("expected `,` or `]`"));
    ++pos_;
    skip_white();
    if (pos_ >= text_.size()) return std::unexpected(eof_error());
    if (text_[pos_] == ']') return std::unexpected(error_here("trailing comma"));
  }
  // true leaves pos_ before the element, which the caller must read next.
  first_ = false;
  return true;
}

std::expected<void, Error> Reader::skip_value() {
  // Skips without recursion: base is the depth to return to, and the loop runs until every
  // container opened here has closed; depth stays bounded by max_depth through push.
  const std::size_t base = depth_;
  do {
    auto k = peek();
    if (!k) return std::unexpected(k.error());
    switch (*k) {
      case Kind::Null:
        if (auto ok = scan_literal("null"); !ok) return ok;
        break;
      case Kind::Bool:
        if (auto ok = scan_literal(text_[pos_] == 't' ? "true" : "false"); !ok) return ok;
        break;
      case Kind::Number:
        if (auto ok = scan_number(); !ok) return std::unexpected(ok.error());
        break;
      case Kind::String: {
        bool escaped = false;
        if (auto ok = scan_string(nullptr, escaped); !ok) return std::unexpected(ok.error());
        end_value();
        break;
      }
      case Kind::Object:
        // Opening a container only records it; the loop below walks its contents.
        if (auto ok = push(true); !ok) return ok;
        break;
      case Kind::Array:
        if (auto ok = push(false); !ok) return ok;
        break;
    }
    // Move on to the next value to skip, closing the containers that end here.
    while (depth_ > base) {
      if (is_object_at(depth_ - 1)) {
        auto closed = object_member_start();
        if (!closed) return std::unexpected(closed.error());
        if (*closed) continue;
        // Keys are scanned without decoding and without the repeated-key check.
        bool escaped = false;
        if (auto ok = scan_string(nullptr, escaped); !ok) return std::unexpected(ok.error());
        skip_white();
        if (pos_ >= text_.size()) return std::unexpected(eof_error());
        if (text_[pos_] != ':') return std::unexpected(error_here("expected `:`"));
        ++pos_;
        first_ = false;
        // pos_ now stands before the member's value, which the next round of the outer loop skips.
        break;
      }
      auto more = next_element();
      if (!more) return std::unexpected(more.error());
      if (*more) break;
    }
  } while (depth_ > base);
  return {};
}

std::expected<std::string_view, Error> Reader::capture_value() {
  const std::size_t start = value_offset();
  if (auto ok = skip_value(); !ok) return std::unexpected(ok.error());
  // The slice runs from the value's first byte, after white space, to just past its end.
  return text_.substr(start, pos_ - start);
}

std::expected<void, Error> Reader::finish() {
  skip_white();
  // An open container at the end is reported as EOF inside it, ahead of the other checks.
  if (depth_ != 0) return std::unexpected(eof_error());
  if (!top_done_) return std::unexpected(error_here("EOF while parsing a value"));
  if (pos_ < text_.size()) return std::unexpected(error_here("trailing characters"));
  return {};
}

Error invalid_type(Reader& reader, std::string_view expected) {
  // at is the value's start, so the error points at the value even though describing it consumes
  // it.
  const std::size_t at = reader.value_offset();
  auto kind = reader.peek();
  if (!kind) return kind.error();
  std::string described;
  switch (*kind) {
    case Kind::Null: {
      if (auto ok = reader.skip_value(); !ok) return ok.error();
      described = "null";
      break;
    }
    case Kind::Bool: {
      const bool value = reader.text()[at] == 't';
      if (auto ok = reader.skip_value(); !ok) return ok.error();
      described = fmt::format("boolean `{}`", value);
      break;
    }
    case Kind::Number: {
      auto text = reader.capture_value();
      if (!text) return text.error();
      const Number n(*text);
      // Integers are tried as int64, then uint64; anything else shows as a float with at least a
      // ".0", so 1e2 reads 100.0, and a number beyond double's range reads inf.
      if (auto i = n.as_i64()) described = fmt::format("integer `{}`", *i);
      else if (auto u = n.as_u64()) described = fmt::format("integer `{}`", *u);
      else if (auto f = n.as_f64()) {
        std::string t = shortest_text(*f);
        if (t.find_first_of(".eEn") == std::string::npos) t += ".0";
        described = fmt::format("floating point `{}`", t);
      } else {
        described = "floating point `inf`";
      }
      break;
    }
    case Kind::String: {
      // Strings are read in full so the message can quote the decoded text.
      auto s = reader.read_string();
      if (!s) return s.error();
      described = "string " + quoted(s->view());
      break;
    }
    case Kind::Array:
      if (auto ok = reader.skip_value(); !ok) return ok.error();
      described = "sequence";
      break;
    case Kind::Object:
      if (auto ok = reader.skip_value(); !ok) return ok.error();
      described = "map";
      break;
  }
  return reader.error_at(at, fmt::format("invalid type: {}, expected {}", described, expected));
}

}  // namespace quelvo::json
