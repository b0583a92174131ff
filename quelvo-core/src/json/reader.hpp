#pragma once
// A single-pass pull reader of JSON text (RFC 8259) over a borrowed std::string_view.
//
// The caller walks the document value by value: `peek` tells the kind of the next value, a
// typed `read_*` consumes a scalar, `begin_object`/`next_key` and `begin_array`/`next_element`
// walk containers, `skip_value` and `capture_value` consume a whole value of any kind. Everything
// consumed is validated, skipped values included: the grammar, UTF-8 inside strings, escapes and
// surrogate pairs, number syntax, and the nesting depth (`Options::max_depth`). No tree is built;
// the reader allocates only to unescape a string that holds escapes, to track containers nested
// deeper than 1024, and, when asked to report repeated keys, to remember the keys of the open
// objects.
//
//   json::Reader r(text);
//   if (auto ok = r.begin_object(); !ok) return ok.error();
//   while (true) {
//     auto key = r.next_key();          // handles the commas and the closing brace
//     if (!key) return key.error();
//     if (!*key) break;                 // `}` consumed
//     if ((*key)->name.view() == "id") { auto n = r.read_number(); ... }
//     else if (auto s = r.skip_value(); !s) return s.error();
//   }
//   if (auto end = r.finish(); !end) return end.error();   // only white space may follow
//
// Errors are values with a message in the wording of common JSON libraries ("expected `,` or
// `]`", "invalid type: null, expected a string") and the 1-based line and byte column where the
// reader stopped. After an error the reader's state is unspecified: stop using it.
//
// A Reader belongs to one thread at a time; the text it reads must outlive it and every view it
// hands out (`String::view` without escapes, `Number::text`, `capture_value`).
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quelvo::json {

enum class Kind : std::uint8_t { Null, Bool, Number, String, Array, Object };

struct Error {
  std::string message;     // what went wrong, without the position
  std::size_t line = 1;    // 1-based
  std::size_t column = 0;  // 1-based byte column within the line (0 before the first byte)

  // "<message> at line <line> column <column>".
  std::string text() const;
};

// A string value: a view of the source when it held no escape, else the unescaped text.
// Valid UTF-8 either way.
class String {
 public:
  String() = default;
  static String borrowed(std::string_view raw) {
    String s;
    s.raw_ = raw;
    return s;
  }
  static String owned(std::string text) {
    String s;
    s.owned_ = std::move(text);
    s.escaped_ = true;
    return s;
  }
  std::string_view view() const noexcept { return escaped_ ? std::string_view(owned_) : raw_; }
  // The text as an owned string (moved out when it was unescaped).
  std::string take() { return escaped_ ? std::move(owned_) : std::string(raw_); }
  bool had_escapes() const noexcept { return escaped_; }

 private:
  std::string_view raw_;
  std::string owned_;
  bool escaped_ = false;
};

// A number value, kept as its exact source text (already checked against the JSON grammar).
class Number {
 public:
  explicit Number(std::string_view text = "0") noexcept : text_(text) {}
  std::string_view text() const noexcept { return text_; }
  // No fraction and no exponent.
  bool is_integer() const noexcept;
  // The integer when the text is one within range; none for a fraction, an exponent or overflow.
  std::optional<std::int64_t> as_i64() const noexcept;
  std::optional<std::uint64_t> as_u64() const noexcept;
  // The nearest double (correctly rounded; underflow gives a zero or a subnormal of the right
  // sign); none when the magnitude is beyond the largest finite double.
  std::optional<double> as_f64() const noexcept;

 private:
  std::string_view text_;
};

inline constexpr std::size_t NO_DEPTH_LIMIT = static_cast<std::size_t>(-1);

struct Options {
  // Deepest nesting of arrays and objects accepted (the outermost container is depth 1);
  // NO_DEPTH_LIMIT for none, where the size of the text already bounds the work (the reader
  // does not recurse).
  std::size_t max_depth = 128;
  // Whether `next_key` tells a key that already occurred in the same object (`Key::repeated`).
  // Costs one owned copy of each key of the objects walked with `next_key`.
  bool report_repeated_keys = false;
};

struct Key {
  String name;
  bool repeated = false;  // only computed with Options::report_repeated_keys
};

class Reader {
 public:
  explicit Reader(std::string_view text, Options options = {}) noexcept;

  // The kind of the next value (after white space), without consuming it. An error at the end
  // of the text, or on a byte that starts no JSON value.
  std::expected<Kind, Error> peek();

  std::expected<void, Error> read_null();
  std::expected<bool, Error> read_bool();
  std::expected<Number, Error> read_number();
  std::expected<String, Error> read_string();

  // Consumes `{`; then call `next_key` until it gives none.
  std::expected<void, Error> begin_object();
  // The next key of the innermost object, its `:` consumed, so that its value comes next; none
  // once the closing `}` has been consumed.
  std::expected<std::optional<Key>, Error> next_key();

  // Consumes `[`; then call `next_element` until it gives false.
  std::expected<void, Error> begin_array();
  // True when another element follows (read it next); false once `]` has been consumed.
  std::expected<bool, Error> next_element();

  // Consumes the next value whole, checking it as strictly as if it were read.
  std::expected<void, Error> skip_value();
  // Consumes the next value whole and gives its exact source text (no surrounding white space).
  std::expected<std::string_view, Error> capture_value();

  // Checks that only white space follows the top-level value.
  std::expected<void, Error> finish();

  // An error at a byte offset of the text (for the caller's own findings, such as a value of
  // the wrong type).
  Error error_at(std::size_t offset, std::string message) const;
  // Byte offset of the next unread byte.
  std::size_t offset() const noexcept { return pos_; }
  // Byte offset of the next value (white space skipped).
  std::size_t value_offset();
  std::string_view text() const noexcept { return text_; }
  // Current nesting depth (0 at the top level).
  std::size_t depth() const noexcept { return depth_; }

 private:
  void skip_white() noexcept;
  std::expected<void, Error> start_value();
  void end_value() noexcept;
  std::expected<void, Error> push(bool is_object);
  std::expected<void, Error> scan_literal(std::string_view word);
  // Scans a string starting at its opening quote; unescapes into *out when given and the
  // string holds an escape. Returns the raw content (between the quotes).
  std::expected<std::string_view, Error> scan_string(std::string* out, bool& escaped);
  std::expected<std::string_view, Error> scan_number();
  std::expected<Key, Error> read_key();
  std::expected<bool, Error> object_member_start();
  Error error_here(std::string message) const { return error_at(pos_, std::move(message)); }
  Error eof_error() const;

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t depth_ = 0;
  std::size_t max_depth_;
  bool first_ = false;        // the innermost container has no member yet
  bool top_done_ = false;     // the top-level value has been read
  bool report_repeated_;
  bool is_object_at(std::size_t index) const noexcept {
    return index < INLINE_DEPTH ? is_object_[index] : deep_is_object_[index - INLINE_DEPTH];
  }

  // Container kind per depth (index depth-1): the usual depths inline, deeper ones in a vector
  // that is only allocated when a document nests that deep.
  static constexpr std::size_t INLINE_DEPTH = 1024;
  std::bitset<INLINE_DEPTH> is_object_;
  std::vector<bool> deep_is_object_;
  std::vector<std::vector<std::string>> keys_;  // keys per open object, when reporting repeats
};

// "invalid type: <the next value described>, expected <expected>", at the next value. Consumes
// that value (it is read to be described: `string "x"`, `integer `1``, `floating point `1.5``,
// `boolean `true``, `null`, `sequence`, `map`). A syntax error in it is given instead.
Error invalid_type(Reader& reader, std::string_view expected);

// The shortest decimal text that reads back to the same double.
std::string shortest_text(double value);

}  // namespace quelvo::json
