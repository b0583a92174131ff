// The JSON reader, read in each of the ways the program reads JSON: validated whole
// (`skip_value`), captured whole (`capture_value`), walked value by value with the typed reads,
// and walked with a mix of the three chosen by the text itself. All of them must agree on
// whether the text is one JSON document and, when it is not, on the error; a captured value is
// exactly its source text; every typed read agrees with the source (numbers with the C
// library's conversions, strings with their bytes, keys with the repeated-key report). A second
// JSON library is the outside judge: it accepts the same documents and reads the same values
// from them, except where the two differ by design: it skips a leading byte-order mark, takes a
// NUL byte for the end of the text and refuses numbers beyond the largest double, and we refuse
// nesting beyond our depth limit.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "json/reader.hpp"
#include "support.hpp"
#include "text/unicode.hpp"

namespace json = quelvo::json;
namespace text = quelvo::text;

namespace {

using Result = std::expected<void, json::Error>;

bool is_json_white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view trim_json_white(std::string_view s) {
  while (!s.empty() && is_json_white(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_json_white(s.back())) s.remove_suffix(1);
  return s;
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void check_number(const json::Number& n) {
  const std::string t(n.text());
  FUZZ_CHECK(!t.empty());
  const bool integer = t.find_first_of(".eE") == std::string::npos;
  FUZZ_CHECK(n.is_integer() == integer);
  if (auto i = n.as_i64()) {
    FUZZ_CHECK(integer);
    FUZZ_CHECK(fmt::to_string(*i) == t || (t == "-0" && *i == 0));
  }
  if (auto u = n.as_u64()) {
    FUZZ_CHECK(integer);
    FUZZ_CHECK(fmt::to_string(*u) == t || (t == "-0" && *u == 0));
  }
  if (integer && !n.as_i64() && !n.as_u64()) {
    // Beyond both ranges: at least 19 digits.
    FUZZ_CHECK(t.size() >= 19);
  }
  const double c = std::strtod(t.c_str(), nullptr);  // correctly rounded, as the reader must be
  if (auto f = n.as_f64()) {
    FUZZ_CHECK(same_bits(*f, c));
    FUZZ_CHECK(same_bits(std::strtod(json::shortest_text(*f).c_str(), nullptr), *f));
  } else {
    FUZZ_CHECK(std::isinf(c));
  }
}

// How the walk reads one value: chosen from the text around it, so that one input is read the
// same way every time.
enum class Way { Typed, Skip, Capture };

struct Walk {
  // Deterministic choice of reading for the value at `offset`; all-typed when `mixed` is off.
  bool mixed = false;
  std::size_t max_depth_seen = 0;

  Way way_at(std::string_view text, std::size_t offset) const {
    if (!mixed || offset >= text.size()) return Way::Typed;
    const auto h = static_cast<unsigned char>(text[offset]) * 31u + static_cast<unsigned>(offset) * 7u;
    switch (h % 5) {
      case 0: return Way::Skip;
      case 1: return Way::Capture;
      default: return Way::Typed;
    }
  }

  Result value(json::Reader& r) {
    const std::size_t at = r.value_offset();
    switch (way_at(r.text(), at)) {
      case Way::Skip: return r.skip_value();
      case Way::Capture: {
        auto c = r.capture_value();
        if (!c) return std::unexpected(c.error());
        FUZZ_CHECK(c->data() == r.text().data() + at);
        FUZZ_CHECK(at + c->size() == r.offset());
        // The captured text alone is one whole value that captures as itself.
        json::Reader alone(*c, json::Options{.max_depth = json::NO_DEPTH_LIMIT});
        auto again = alone.capture_value();
        FUZZ_CHECK(again.has_value() && *again == *c);
        FUZZ_CHECK(alone.finish().has_value());
        return {};
      }
      case Way::Typed: break;
    }
    return typed(r, at);
  }

  Result typed(json::Reader& r, std::size_t at) {
    auto kind = r.peek();
    if (!kind) return std::unexpected(kind.error());
    const std::string_view src = r.text();
    switch (*kind) {
      case json::Kind::Null: return r.read_null();
      case json::Kind::Bool: {
        auto b = r.read_bool();
        if (!b) return std::unexpected(b.error());
        FUZZ_CHECK(src.substr(at, r.offset() - at) == (*b ? "true" : "false"));
        return {};
      }
      case json::Kind::Number: {
        auto n = r.read_number();
        if (!n) return std::unexpected(n.error());
        FUZZ_CHECK(n->text() == src.substr(at, r.offset() - at));
        check_number(*n);
        return {};
      }
      case json::Kind::String: {
        auto s = r.read_string();
        if (!s) return std::unexpected(s.error());
        const std::string_view literal = src.substr(at, r.offset() - at);
        FUZZ_CHECK(literal.size() >= 2 && literal.front() == '"' && literal.back() == '"');
        FUZZ_CHECK(text::is_valid_utf8(s->view()));
        if (s->had_escapes()) FUZZ_CHECK(literal.find('\\') != std::string_view::npos);
        else FUZZ_CHECK(s->view() == literal.substr(1, literal.size() - 2));
        return {};
      }
      case json::Kind::Array: {
        if (auto ok = r.begin_array(); !ok) return ok;
        max_depth_seen = std::max(max_depth_seen, r.depth());
        while (true) {
          auto more = r.next_element();
          if (!more) return std::unexpected(more.error());
          if (!*more) return {};
          if (auto ok = value(r); !ok) return ok;
        }
      }
      case json::Kind::Object: {
        if (auto ok = r.begin_object(); !ok) return ok;
        max_depth_seen = std::max(max_depth_seen, r.depth());
        std::vector<std::string> seen;
        while (true) {
          auto key = r.next_key();
          if (!key) return std::unexpected(key.error());
          if (!*key) return {};
          const std::string name((*key)->name.view());
          FUZZ_CHECK(text::is_valid_utf8(name));
          const bool repeated = std::find(seen.begin(), seen.end(), name) != seen.end();
          if (!repeated) seen.push_back(name);
          // Only computed when asked for; then it must be right.
          FUZZ_CHECK((*key)->repeated == (repeat_keys && repeated));
          if (auto ok = value(r); !ok) return ok;
        }
      }
    }
    return {};
  }

  bool repeat_keys = false;
};

Result whole_skip(std::string_view text, json::Options options = {}) {
  json::Reader r(text, options);
  if (auto ok = r.skip_value(); !ok) return ok;
  return r.finish();
}

Result whole_capture(std::string_view text) {
  json::Reader r(text);
  auto c = r.capture_value();
  if (!c) return std::unexpected(c.error());
  auto end = r.finish();
  if (end) FUZZ_CHECK(*c == trim_json_white(text));
  return end;
}

Result whole_walk(std::string_view text, Walk& walk, json::Options options = {}) {
  walk.repeat_keys = options.report_repeated_keys;
  json::Reader r(text, options);
  if (auto ok = walk.value(r); !ok) return ok;
  return r.finish();
}

// The document as the other library holds it, built from our typed reads: numbers as the
// most exact kind that holds them, a repeated key's last value. `overflow` tells a number
// beyond the largest double, which we read as infinite and the other library refuses.
void agree(const Result& reference, const Result& other);

std::expected<nlohmann::json, json::Error> tree(json::Reader& r, bool& overflow) {
  auto kind = r.peek();
  if (!kind) return std::unexpected(kind.error());
  switch (*kind) {
    case json::Kind::Null: {
      if (auto ok = r.read_null(); !ok) return std::unexpected(ok.error());
      return nlohmann::json(nullptr);
    }
    case json::Kind::Bool: {
      auto b = r.read_bool();
      if (!b) return std::unexpected(b.error());
      return nlohmann::json(*b);
    }
    case json::Kind::Number: {
      auto n = r.read_number();
      if (!n) return std::unexpected(n.error());
      if (auto u = n->as_u64()) return nlohmann::json(*u);
      if (auto i = n->as_i64()) return nlohmann::json(*i);
      if (auto f = n->as_f64()) return nlohmann::json(*f);
      overflow = true;
      return nlohmann::json(n->text().starts_with('-') ? -HUGE_VAL : HUGE_VAL);
    }
    case json::Kind::String: {
      auto s = r.read_string();
      if (!s) return std::unexpected(s.error());
      return nlohmann::json(std::string(s->view()));
    }
    case json::Kind::Array: {
      if (auto ok = r.begin_array(); !ok) return std::unexpected(ok.error());
      auto out = nlohmann::json::array();
      while (true) {
        auto more = r.next_element();
        if (!more) return std::unexpected(more.error());
        if (!*more) return out;
        auto element = tree(r, overflow);
        if (!element) return element;
        out.push_back(std::move(*element));
      }
    }
    case json::Kind::Object: {
      if (auto ok = r.begin_object(); !ok) return std::unexpected(ok.error());
      auto out = nlohmann::json::object();
      while (true) {
        auto key = r.next_key();
        if (!key) return std::unexpected(key.error());
        if (!*key) return out;
        auto member = tree(r, overflow);
        if (!member) return member;
        out[std::string((*key)->name.view())] = std::move(*member);
      }
    }
  }
  return nlohmann::json();
}

std::size_t deepest(std::string_view doc);

void agree_with_the_other_library(std::string_view doc, const Result& ours) {
  if (doc.starts_with("\xEF\xBB\xBF")) return;
  if (!ours) {
    // It takes a NUL byte for the end of the text.
    if (doc.find('\0') == std::string_view::npos) FUZZ_CHECK(!nlohmann::json::accept(doc.begin(), doc.end()));
    return;
  }
  nlohmann::json theirs;
  try {
    theirs = nlohmann::json::parse(doc.begin(), doc.end());
  } catch (const nlohmann::json::out_of_range& e) {
    FUZZ_CHECK(e.id == 406);  // a number beyond the largest double
    return;
  } catch (const nlohmann::json::exception&) {
    FUZZ_CHECK(!"the other library refuses the document");
  }
  if (deepest(doc) > 256) return;  // building our tree recurses
  json::Reader r(doc, json::Options{.max_depth = json::NO_DEPTH_LIMIT});
  bool overflow = false;
  auto built = tree(r, overflow);
  FUZZ_CHECK(built.has_value() && r.finish().has_value());
  FUZZ_CHECK(!overflow && *built == theirs);
}

// The deepest nesting of a document that reads without a depth limit, found without
// recursion (the walks above recurse, so they keep to the default limit).
std::size_t deepest(std::string_view doc) {
  json::Reader r(doc, json::Options{.max_depth = json::NO_DEPTH_LIMIT});
  std::vector<bool> open;  // true for an object
  std::size_t best = 0;
  auto start = [&]() {
    auto kind = r.peek();
    FUZZ_CHECK(kind.has_value());
    if (*kind == json::Kind::Array || *kind == json::Kind::Object) {
      const bool object = *kind == json::Kind::Object;
      FUZZ_CHECK((object ? r.begin_object() : r.begin_array()).has_value());
      open.push_back(object);
      FUZZ_CHECK(r.depth() == open.size());
      best = std::max(best, r.depth());
    } else {
      FUZZ_CHECK(r.skip_value().has_value());
    }
  };
  start();
  while (!open.empty()) {
    bool more = false;
    if (open.back()) {
      auto key = r.next_key();
      FUZZ_CHECK(key.has_value());
      more = key->has_value();
    } else {
      auto element = r.next_element();
      FUZZ_CHECK(element.has_value());
      more = *element;
    }
    if (more) start();
    else open.pop_back();
  }
  FUZZ_CHECK(r.finish().has_value());
  return best;
}

// Without a limit, the iterative readings agree and the other library judges every document;
// any limit refuses exactly the documents nested deeper than it, with the usual error.
void check_depth_limits(std::string_view doc) {
  const json::Options unlimited{.max_depth = json::NO_DEPTH_LIMIT};
  const Result skipped = whole_skip(doc, unlimited);
  {
    json::Reader r(doc, unlimited);
    auto c = r.capture_value();
    Result captured = c ? r.finish() : Result(std::unexpected(c.error()));
    if (captured) FUZZ_CHECK(*c == trim_json_white(doc));
    agree(skipped, captured);
  }
  agree_with_the_other_library(doc, skipped);
  if (!skipped) return;
  const std::size_t depth = deepest(doc);
  for (std::size_t limit : {std::size_t{0}, std::size_t{1}, std::size_t{128}, std::size_t{1023}, std::size_t{1024},
                            std::size_t{1025}, depth > 0 ? depth - 1 : 0, depth}) {
    const Result limited = whole_skip(doc, json::Options{.max_depth = limit});
    FUZZ_CHECK(limited.has_value() == (depth <= limit));
    if (!limited) FUZZ_CHECK(limited.error().message == "recursion limit exceeded");
  }
}

void agree(const Result& reference, const Result& other) {
  FUZZ_CHECK(reference.has_value() == other.has_value());
  if (!reference) {
    FUZZ_CHECK(reference.error().message == other.error().message);
    FUZZ_CHECK(reference.error().line == other.error().line);
    FUZZ_CHECK(reference.error().column == other.error().column);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view doc(reinterpret_cast<const char*>(data), size);

  const Result skipped = whole_skip(doc);
  if (!skipped) {
    const auto& e = skipped.error();
    FUZZ_CHECK(!e.message.empty() && e.line >= 1);
    (void)e.text();
  }
  agree(skipped, whole_capture(doc));
  check_depth_limits(doc);

  Walk typed;
  agree(skipped, whole_walk(doc, typed));
  Walk typed_with_keys;
  agree(skipped, whole_walk(doc, typed_with_keys, json::Options{.report_repeated_keys = true}));
  Walk mixed{.mixed = true};
  agree(skipped, whole_walk(doc, mixed));

  // A shallower limit refuses exactly the documents nested deeper than it.
  if (skipped) {
    constexpr std::size_t shallow = 3;
    const Result limited = whole_skip(doc, json::Options{.max_depth = shallow});
    FUZZ_CHECK(limited.has_value() == (typed.max_depth_seen <= shallow));
    if (!limited) FUZZ_CHECK(limited.error().message == "recursion limit exceeded");
  }

  // Describing the value as being of the wrong type consumes it whole.
  {
    json::Reader r(doc);
    const json::Error e = json::invalid_type(r, "something else");
    if (skipped) {
      FUZZ_CHECK(e.message.starts_with("invalid type: "));
      FUZZ_CHECK(e.message.ends_with(", expected something else"));
      FUZZ_CHECK(r.finish().has_value());
    }
  }
  return 0;
}
