/*
 * Tests the JSON reader against the files of a conformance suite and against hand-written cases.
 * Two helpers run a Reader over a whole text. walk_document goes through every value with the
 * typed calls. skip_document hands the whole value to capture_value. Both end with finish, and a
 * text counts as accepted only when the value and finish both succeed. The suite test checks that
 * the two paths agree and sorts files by their y_, n_ or i_ prefix, looking the last up in a table
 * of per-file decisions. The other tests cover depth limits, escapes, number conversions, value
 * capture, repeated keys and error messages with their positions.
 */
#include "json/reader.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace json = quelvo::json;

namespace {

// Reads a whole document through the typed calls, unescaping every string and converting
// every number, so that each path of the reader is walked.
std::expected<void, json::Error> walk_value(json::Reader& r) {
  // peek only tells the kind of the next value; the matching case below then makes the read, and
  // an error here, such as an empty text, ends the walk.
  auto kind = r.peek();
  if (!kind) return std::unexpected(kind.error());
  switch (*kind) {
    // read_null already returns the expected<void, Error> this function gives back, so its result
    // is passed on as it is.
    case json::Kind::Null: return r.read_null();
    case json::Kind::Bool: {
      auto b = r.read_bool();
      if (!b) return std::unexpected(b.error());
      return {};
    }
    case json::Kind::Number: {
      // All three accessors run on every number so each conversion path is walked; their results
      // are dropped, since a number that does not fit a type is still valid JSON (see the number
      // decisions in the table below).
      auto n = r.read_number();
      if (!n) return std::unexpected(n.error());
      (void)n->as_i64();
      (void)n->as_u64();
      (void)n->as_f64();
      return {};
    }
    case json::Kind::String: {
      // The unescaped text is not looked at; only whether the string could be read matters here.
      auto s = r.read_string();
      if (!s) return std::unexpected(s.error());
      return {};
    }
    case json::Kind::Array: {
      // begin_array takes the opening bracket; next_element then gives true while another element
      // follows and false once the array has closed, which ends this array's walk.
      if (auto ok = r.begin_array(); !ok) return ok;
      while (true) {
        auto more = r.next_element();
        if (!more) return std::unexpected(more.error());
        if (!*more) return {};
        // One recursive call per nested value, so the stack depth here follows the document's
        // nesting.
        if (auto ok = walk_value(r); !ok) return ok;
      }
    }
    case json::Kind::Object: {
      if (auto ok = r.begin_object(); !ok) return ok;
      while (true) {
        // An empty optional means the object has closed; otherwise the key has been read and the
        // member's value is next, which the recursive call reads.
        auto key = r.next_key();
        if (!key) return std::unexpected(key.error());
        if (!*key) return {};
        if (auto ok = walk_value(r); !ok) return ok;
      }
    }
  }
  return {};
}

std::expected<void, json::Error> walk_document(std::string_view text, json::Options options = {}) {
  json::Reader r(text, options);
  // finish must then succeed, so text after the value is refused: "{} x" fails with trailing
  // characters at column 4.
  if (auto ok = walk_value(r); !ok) return ok;
  return r.finish();
}

std::expected<void, json::Error> skip_document(std::string_view text, json::Options options = {}) {
  json::Reader r(text, options);
  // The captured text is not used here; the two helpers are compared on success alone.
  auto captured = r.capture_value();
  if (!captured) return std::unexpected(captured.error());
  return r.finish();
}

std::string read_bytes(const std::filesystem::path& p) {
  // Binary mode keeps the suite's bytes unchanged, including files in other encodings or with a
  // byte order mark.
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What this reader does with each implementation-defined case of the suite, and why.
struct Decision {
  // Whether walk_document must succeed on that file.
  bool accepted;
  // Printed with a failed expectation to say why that outcome is wanted.
  const char* why;
};
// Built once on first call as a function-local static; keys are bare file names, matched against
// the directory entries of the suite test.
const std::map<std::string, Decision>& implementation_defined() {
  static const std::map<std::string, Decision> table = {
      // Numbers: the grammar holds, so the text is kept; the accessors tell what fits.
      {"i_number_double_huge_neg_exp.json", {true, "as_f64 gives 0 (underflow)"}},
      {"i_number_huge_exp.json", {true, "as_f64 gives none (beyond double)"}},
      {"i_number_neg_int_huge_exp.json", {true, "as_f64 gives none"}},
      {"i_number_pos_double_huge_exp.json", {true, "as_f64 gives none"}},
      {"i_number_real_neg_overflow.json", {true, "as_f64 gives none"}},
      {"i_number_real_pos_overflow.json", {true, "as_f64 gives none"}},
      {"i_number_real_underflow.json", {true, "as_f64 gives 0"}},
      {"i_number_too_big_neg_int.json", {true, "as_i64 none, as_f64 the nearest double"}},
      {"i_number_too_big_pos_int.json", {true, "as_u64 none, as_f64 the nearest double"}},
      {"i_number_very_big_negative_int.json", {true, "as_i64 none, as_f64 the nearest double"}},
      // Lone surrogates cannot become UTF-8: refused.
      {"i_object_key_lone_2nd_surrogate.json", {false, "lone trailing surrogate"}},
      {"i_string_1st_surrogate_but_2nd_missing.json", {false, "lone leading surrogate"}},
      {"i_string_1st_valid_surrogate_2nd_invalid.json", {false, "lone leading surrogate"}},
      {"i_string_incomplete_surrogate_and_escape_valid.json", {false, "lone leading surrogate"}},
      {"i_string_incomplete_surrogate_pair.json", {false, "lone trailing surrogate"}},
      {"i_string_incomplete_surrogates_escape_valid.json", {false, "lone leading surrogate"}},
      {"i_string_invalid_lonely_surrogate.json", {false, "lone leading surrogate"}},
      {"i_string_invalid_surrogate.json", {false, "lone leading surrogate"}},
      {"i_string_inverted_surrogates_U+1D11E.json", {false, "lone trailing surrogate"}},
      {"i_string_lone_second_surrogate.json", {false, "lone trailing surrogate"}},
      // Text must be UTF-8: ill-formed sequences and other encodings are refused.
      {"i_string_UTF-16LE_with_BOM.json", {false, "not UTF-8"}},
      {"i_string_utf16BE_no_BOM.json", {false, "not UTF-8"}},
      {"i_string_utf16LE_no_BOM.json", {false, "not UTF-8"}},
      {"i_string_UTF-8_invalid_sequence.json", {false, "ill-formed UTF-8"}},
      {"i_string_UTF8_surrogate_U+D800.json", {false, "encoded surrogate"}},
      {"i_string_invalid_utf-8.json", {false, "ill-formed UTF-8"}},
      {"i_string_iso_latin_1.json", {false, "ill-formed UTF-8"}},
      {"i_string_lone_utf8_continuation_byte.json", {false, "ill-formed UTF-8"}},
      {"i_string_not_in_unicode_range.json", {false, "beyond U+10FFFF"}},
      {"i_string_overlong_sequence_2_bytes.json", {false, "overlong form"}},
      {"i_string_overlong_sequence_6_bytes.json", {false, "overlong form"}},
      {"i_string_overlong_sequence_6_bytes_null.json", {false, "overlong form"}},
      {"i_string_truncated-utf-8.json", {false, "ill-formed UTF-8"}},
      {"i_structure_UTF-8_BOM_empty_object.json", {false, "a byte order mark is not JSON text"}},
      // Deeper than the default limit of 128 (accepted when the caller raises it, below).
      {"i_structure_500_nested_arrays.json", {false, "nesting over the default limit"}},
  };
  return table;
}

TEST(JsonConformance, EveryCaseOfTheSuite) {
  const std::filesystem::path dir = std::filesystem::path(QUELVO_CONFORMANCE_DIR) / "json/test_parsing";
  ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
  // decided counts i_ files; matched against the table's size at the end, it catches entries left
  // for files no longer in the folder.
  int accepted = 0, refused = 0, decided = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    const std::string bytes = read_bytes(entry.path());
    // Every file goes through both helpers, whatever its prefix.
    const auto walked = walk_document(bytes);
    const auto skipped = skip_document(bytes);
    // Skipping checks exactly as much as reading.
    EXPECT_EQ(walked.has_value(), skipped.has_value()) << name;
    // y_ files must be accepted and n_ files refused; a file with another prefix is only checked
    // by the agreement above.
    if (name.starts_with("y_")) {
      EXPECT_TRUE(walked.has_value()) << name << ": " << walked.error().text();
      ++accepted;
    } else if (name.starts_with("n_")) {
      EXPECT_FALSE(walked.has_value()) << name;
      ++refused;
    } else if (name.starts_with("i_")) {
      auto it = implementation_defined().find(name);
      // ASSERT rather than EXPECT, since the entry is dereferenced below; an i_ file with no
      // decision stops the test.
      ASSERT_NE(it, implementation_defined().end()) << "no decision for " << name;
      EXPECT_EQ(walked.has_value(), it->second.accepted) << name << " (" << it->second.why << ")";
      ++decided;
    }
  }
  // Exact counts catch files added to or removed from the suite folder.
  EXPECT_EQ(accepted, 95);
  EXPECT_EQ(refused, 188);
  EXPECT_EQ(decided, static_cast<int>(implementation_defined().size()));
}

TEST(JsonConformance, DeepNestingFollowsTheLimit) {
  const std::string bytes = read_bytes(std::filesystem::path(QUELVO_CONFORMANCE_DIR) /
                                       "json/test_parsing/i_structure_500_nested_arrays.json");
  // The 500 nested arrays pass with a limit of exactly 500 and fail with 499, so the limit counts
  // containers open at once and allows max_depth of them.
  EXPECT_TRUE(walk_document(bytes, {.max_depth = 500}).has_value());
  EXPECT_TRUE(skip_document(bytes, {.max_depth = 500}).has_value());
  auto refused = walk_document(bytes, {.max_depth = 499});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message, "recursion limit exceeded");
}

TEST(JsonReader, NestingBeyondTheInlineDepths) {
  // 5000 arrays around one object: 5001 containers open at the innermost point.
  const std::string deep = std::string(5'000, '[') + "{\"k\":1}" + std::string(5'000, ']');
  EXPECT_TRUE(walk_document(deep, {.max_depth = json::NO_DEPTH_LIMIT}).has_value());
  EXPECT_TRUE(skip_document(deep, {.max_depth = json::NO_DEPTH_LIMIT}).has_value());
  // 5001 is just enough and 5000 one short, the same inclusive limit as the test above, here on
  // the skip path as well.
  EXPECT_TRUE(walk_document(deep, {.max_depth = 5'001}).has_value());
  auto refused = skip_document(deep, {.max_depth = 5'000});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message, "recursion limit exceeded");
  // Unclosed at depth 3000: the error names the innermost container's kind.
  auto cut = walk_document(std::string(3'000, '['), {.max_depth = json::NO_DEPTH_LIMIT});
  ASSERT_FALSE(cut.has_value());
  EXPECT_EQ(cut.error().message, "EOF while parsing a list");
}

TEST(JsonReader, StringsAreViewsUnlessEscaped) {
  // No escapes, so had_escapes is false and view gives the text between the quotes, non-ASCII
  // bytes as they stand.
  json::Reader plain(R"("héllo")");
  auto s = plain.read_string();
  ASSERT_TRUE(s);
  EXPECT_FALSE(s->had_escapes());
  EXPECT_EQ(s->view(), "héllo");

  json::Reader esc(R"("a\"b\\c\/d\b\f\n\r\t\u00e9\ud83c\udfb5")");
  auto e = esc.read_string();
  ASSERT_TRUE(e);
  EXPECT_TRUE(e->had_escapes());
  EXPECT_EQ(e->view(), "a\"b\\c/d\b\f\n\r\té\xF0\x9F\x8E\xB5");
  // take gives the same unescaped text as view.
  EXPECT_EQ(e->take(), "a\"b\\c/d\b\f\n\r\té\xF0\x9F\x8E\xB5");
}

TEST(JsonReader, NumbersKeepTheirTextAndConvert) {
  struct Case {
    const char* text;
    // In the three expectations, nullopt means the accessor must report that the number does not
    // fit that type.
    std::optional<std::int64_t> i64;
    std::optional<std::uint64_t> u64;
    std::optional<double> f64;
  };
  // -0 is 0 for both integer types but keeps its sign as a double; INT64_MIN fits only i64; 2^63
  // fits only u64; 2^64 fits neither; 1e400 overflows double and gives none, while 1e-400
  // underflows to 0.
  const Case cases[] = {
      {"0", 0, 0, 0.0},
      {"-0", 0, 0, -0.0},
      {"-9223372036854775808", INT64_MIN, std::nullopt, -9223372036854775808.0},
      {"9223372036854775808", std::nullopt, 9223372036854775808ULL, 9223372036854775808.0},
      {"18446744073709551616", std::nullopt, std::nullopt, 18446744073709551616.0},
      {"1.5", std::nullopt, std::nullopt, 1.5},
      {"2E3", std::nullopt, std::nullopt, 2000.0},
      {"1e400", std::nullopt, std::nullopt, std::nullopt},
      {"-1e400", std::nullopt, std::nullopt, std::nullopt},
      {"1e-400", std::nullopt, std::nullopt, 0.0},
      {"4.9e-324", std::nullopt, std::nullopt, 4.9e-324},
  };
  for (const auto& c : cases) {
    json::Reader r(c.text);
    auto n = r.read_number();
    ASSERT_TRUE(n) << c.text;
    // text gives the number as written, so "2E3" keeps its capital E rather than being normalised.
    EXPECT_EQ(n->text(), c.text);
    EXPECT_EQ(n->as_i64(), c.i64) << c.text;
    EXPECT_EQ(n->as_u64(), c.u64) << c.text;
    EXPECT_EQ(n->as_f64(), c.f64) << c.text;
    // A lone number is a whole document, so finish succeeds after it.
    EXPECT_TRUE(r.finish());
  }
}

TEST(JsonReader, CaptureGivesTheExactTextOfAValue) {
  // The spaces and the escaped \n inside the array must come back untouched, while the space
  // before the following comma is not part of the capture.
  const std::string text = R"({"a": [1, {"b": "x\n"}, null] , "c":true})";
  json::Reader r(text);
  ASSERT_TRUE(r.begin_object());
  auto k = r.next_key();
  ASSERT_TRUE(k && *k);
  EXPECT_EQ((*k)->name.view(), "a");
  // Right after a key, capture_value consumes that member's value and returns its source text from
  // the opening bracket to the matching closing one.
  auto captured = r.capture_value();
  ASSERT_TRUE(captured);
  EXPECT_EQ(*captured, R"([1, {"b": "x\n"}, null])");
  k = r.next_key();
  ASSERT_TRUE(k && *k);
  EXPECT_EQ((*k)->name.view(), "c");
  // Compares the expected<bool> to true directly.
  EXPECT_EQ(r.read_bool(), true);
  k = r.next_key();
  ASSERT_TRUE(k);
  // An empty optional from next_key: the object has closed.
  EXPECT_FALSE(*k);
  EXPECT_TRUE(r.finish());
}

TEST(JsonReader, RepeatedKeysAreReportedWhenAsked) {
  const std::string text = R"({"a":1,"b":{"a":2},"\u0061":3})";
  // With report_repeated_keys, each key carries whether it was already seen in the same object;
  // keys are compared after unescaping.
  json::Reader r(text, {.report_repeated_keys = true});
  ASSERT_TRUE(r.begin_object());
  std::vector<std::pair<std::string, bool>> seen;
  while (true) {
    auto k = r.next_key();
    ASSERT_TRUE(k);
    if (!*k) break;
    seen.emplace_back(std::string((*k)->name.view()), (*k)->repeated);
    // skip_value passes over each member's value, including the inner object, whose keys never
    // reach this loop.
    ASSERT_TRUE(r.skip_value());
  }
  // The inner object's "a" is another object's key; the escaped one is the same key.
  const std::vector<std::pair<std::string, bool>> want = {{"a", false}, {"b", false}, {"a", true}};
  EXPECT_EQ(seen, want);
}

TEST(JsonReader, ErrorsSayWhatAndWhere) {
  struct Case {
    const char* text;
    const char* message;
    // line counts from 1; column is that of the offending byte counted from 1, or of the last byte
    // when the text ends early, and 0 for an empty text.
    std::size_t line, column;
  };
  // A leading zero ends the number after the 0, so "[01]" fails at the 1, column 3, as a missing
  // separator rather than an invalid number.
  const Case cases[] = {
      {"", "EOF while parsing a value", 1, 0},
      {"[1,]", "trailing comma", 1, 4},
      {"{\n  \"a\" 1}", "expected `:`", 2, 7},
      {"[1 2]", "expected `,` or `]`", 1, 4},
      {"{\"a\":1 \"b\"}", "expected `,` or `}`", 1, 8},
      {"{1:2}", "key must be a string", 1, 2},
      {"[\"a\\x\"]", "invalid escape", 1, 5},
      {"[\"\t\"]", "control character (\\u0000-\\u001F) found while parsing a string", 1, 3},
      {"[\"\\ud800\"]", "lone leading surrogate in hex escape", 1, 3},
      {"[\"\xff\"]", "invalid UTF-8 in string", 1, 3},
      {"[01]", "expected `,` or `]`", 1, 3},
      {"[1.]", "invalid number", 1, 4},
      {"[tru]", "expected ident", 1, 5},
      {"{} x", "trailing characters", 1, 4},
      {"[1", "EOF while parsing a list", 1, 2},
      {"{\"a\":1", "EOF while parsing an object", 1, 6},
      {"\"abc", "EOF while parsing a string", 1, 4},
  };
  for (const auto& c : cases) {
    auto r = walk_document(c.text);
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error().message, c.message) << c.text;
    EXPECT_EQ(r.error().line, c.line) << c.text;
    EXPECT_EQ(r.error().column, c.column) << c.text;
  }
  // text() appends the position to the message as "at line L column C".
  EXPECT_EQ(walk_document("[1 2]").error().text(), "expected `,` or `]` at line 1 column 4");
}

TEST(JsonReader, InvalidTypeDescribesTheValue) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"null", "invalid type: null, expected a string"},
      {"true", "invalid type: boolean `true`, expected a string"},
      {"-12", "invalid type: integer `-12`, expected a string"},
      {"2.0", "invalid type: floating point `2.0`, expected a string"},
      {R"("a\"b")", R"(invalid type: string "a\"b", expected a string)"},
      {"[1]", "invalid type: sequence, expected a string"},
      {"{}", "invalid type: map, expected a string"},
  };
  for (const auto& c : cases) {
    json::Reader r(c.text);
    // invalid_type names the kind of the value at the reader's position and, for scalars, shows
    // its text, strings with their escapes; arrays and objects are named only as sequence and map.
    EXPECT_EQ(json::invalid_type(r, "a string").message, c.message) << c.text;
  }
  json::Reader r(R"({"a": 5})");
  ASSERT_TRUE(r.begin_object());
  ASSERT_TRUE(r.next_key());
  // read_string on a number fails with the same kind of message, at the value's position: the 5 is
  // the seventh byte of the text.
  auto e = r.read_string();
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().text(), "invalid type: integer `5`, expected a string at line 1 column 7");
}

}  // namespace
