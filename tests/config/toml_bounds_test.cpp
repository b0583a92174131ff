/*
 * Tests check_toml_bounds, which scans raw TOML text before it is parsed and refuses documents
 * that exceed one of several limits: total size, total dots in names, or nesting depth through
 * headers, dotted keys, arrays and inline tables. For each limit the test builds a document that
 * sits exactly at the limit and one that goes one step past it. The tests also show that the
 * scanner skips strings, comments, values, CRLF line ends and a byte-order mark when it counts.
 */
#include "config/toml_bounds.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quelvo::config {
namespace {

// Builds a dotted name with `parts` components and parts-1 dots, e.g. dotted(3) is "a.a.a".
std::string dotted(std::size_t parts) {
  std::string name = "a";
  for (std::size_t i = 1; i < parts; ++i) name += ".a";
  return name;
}

std::string repeated(std::string_view s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

// A valid document of exactly `size` bytes.
std::string padded_to(std::size_t size) {
  // This valid 22-byte start is padded to the exact size with "#x\n" comment lines and then single
  // newlines, so callers must ask for at least 22 bytes.
  std::string doc = "[player]\nvolume = 0.5\n";
  doc += repeated("#x\n", (size - doc.size()) / 3);
  return doc + std::string(size - doc.size(), '\n');
}

TEST(TomlBounds, EachBoundHoldsUpToItsLimit) {
  struct Case {
    const char* what;
    std::string at_limit, past_limit;
  };
  const std::size_t N = MAX_NESTING;
  // inline_tables(2) gives "x = {b = {b = 1}}": n inline tables nested under the key x.
  auto inline_tables = [](std::size_t n) { return "x = " + repeated("{b = ", n) + "1" + std::string(n, '}') + "\n"; };
  // Names of 257 parts, 256 dots each, and a last one of `dots` dots.
  auto many_dots = [](std::size_t dots) {
    std::string doc;
    for (std::size_t line = 0; dots > 0; ++line) {
      // Each line holds at most 256 dots: one after the "kN" prefix and 255 inside dotted(256).
      // For MAX_NAME_DOTS + 1 that makes 16 full lines and a 17th line "k16.a = 1" with the extra
      // dot.
      const std::size_t here = std::min<std::size_t>(dots, 256);
      doc += "k" + std::to_string(line) + "." + dotted(here) + " = 1\n";
      dots -= here;
    }
    return doc;
  };
  // 2048 dots in headers, then 2048 + `more` in inline tables' keys.
  auto headers_and_inline = [](std::size_t more) {
    std::string doc;
    // Eight headers of 256 dots each give 2048 dots. Sixteen inline keys dotted(129) add 128 dots
    // each, another 2048, so the total reaches 4096 only when more is 0.
    for (int n = 0; n < 8; ++n) doc += "[h" + std::to_string(n) + "." + dotted(256) + "]\n";
    for (int n = 0; n < 16; ++n) doc += "x" + std::to_string(n) + " = {" + dotted(n == 15 ? 129 + more : 129) + " = 1}\n";
    return doc;
  };
  const Case cases[] = {
      {"size", padded_to(MAX_DOCUMENT_BYTES), padded_to(MAX_DOCUMENT_BYTES + 1)},
      {"dots in names", many_dots(MAX_NAME_DOTS), many_dots(MAX_NAME_DOTS + 1)},
      {"dots in headers and inline tables", headers_and_inline(0), headers_and_inline(1)},
      {"table header", "[" + dotted(N) + "]\n", "[" + dotted(N + 1) + "]\n"},
      {"array-of-tables header", "[[" + dotted(N - 1) + "]]\n", "[[" + dotted(N) + "]]\n"},
      {"dotted key", dotted(N) + " = 1\n", dotted(N + 1) + " = 1\n"},
      {"key under a header", "[" + dotted(N - 1) + "]\nk = 1\n", "[" + dotted(N) + "]\nk = 1\n"},
      {"dotted key in an inline table", "x = { " + dotted(N - 1) + " = 1 }\n", "x = { " + dotted(N) + " = 1 }\n"},
      {"arrays", "x = " + std::string(N - 1, '[') + std::string(N - 1, ']') + "\n",
       "x = " + std::string(N, '[') + std::string(N, ']') + "\n"},
      {"inline tables", inline_tables(N - 1), inline_tables(N)},
      {"inline tables in arrays", "x = " + repeated("[{b = ", N / 2 - 1) + "[]" + repeated("}]", N / 2 - 1) + "\n",
       "x = " + repeated("[{b = ", N / 2) + "[]" + repeated("}]", N / 2) + "\n"},
  };
  for (const auto& k : cases) {
    auto kept = check_toml_bounds(k.at_limit);
    EXPECT_TRUE(kept.has_value()) << k.what << ": " << (kept ? "" : kept.error());
    auto refused = check_toml_bounds(k.past_limit);
    ASSERT_FALSE(refused.has_value()) << k.what;
    EXPECT_FALSE(refused.error().empty()) << k.what;
  }
  // For N = 512 the 513th part begins at column 1026, so the error points at its dot in column
  // 1025.
  EXPECT_EQ(check_toml_bounds("[" + dotted(N + 1) + "]\n").error(),
            "los nombres y valores anidan más de 512 niveles (línea 1, columna 1025)");
  EXPECT_EQ(check_toml_bounds(many_dots(MAX_NAME_DOTS + 1)).error(),
            "los nombres tienen más de 4096 puntos en total (línea 17, columna 4)");
}

// Dots, brackets and braces inside strings and comments, and whatever valid TOML puts before a
// name, neither count nor hide the depth of what follows.
TEST(TomlBounds, StringsCommentsAndValuesAreSeenThrough) {
  // Each prefix is valid TOML that holds dots, brackets or braces inside strings, comments, dates
  // or nested values, so a miscounting scanner would change the depth it reports for the header
  // that follows.
  const std::string prefixes[] = {
      "s = \"a.b.c[{\\\" . [\"\n",
      "s = 'C:\\a.b[{'\n",
      "s = \"\"\"\n[a.b.c]\n\\\"\"\" ''' \"\"\"\"\"\n",
      "s = '''\n[a.b.c] \"\"\" ''\n'''''\n",
      "# [a.b.c] \"unterminated\n",
      "\"a.b\".'c.d' = 1.5e3 # x = [\n",
      "t = 1979-05-27T07:32:00.999Z\n",
      "x = [ # [[[\n  1.5, \"]\",\n  { a.b = [ {c = 'd'} ] },\n]\n",
      "x = { a = { b.c = 1 }, d = [] }\n",
      "[[t.u]]\nk = {}\n[t . \"v.w\"] # c\n",
      "[a]\r\nb = 1\r\n",
      "\xEF\xBB\xBF",  // a byte-order mark, which the TOML library skips
      "\xEF\xBB\xBF[a]\n",
  };
  const std::string deep = "[" + dotted(MAX_NESTING + 1) + "]\n";
  const std::string at_limit = "[" + dotted(MAX_NESTING) + "]\nb = 1\n";
  for (const auto& p : prefixes) {
    EXPECT_TRUE(check_toml_bounds(p).has_value()) << p;
    EXPECT_FALSE(check_toml_bounds(p + deep).has_value()) << p;
    EXPECT_FALSE(check_toml_bounds(p + at_limit).has_value()) << p;  // b is one level too deep
    // A header of exactly MAX_NESTING parts with no key below it still passes after every prefix.
    EXPECT_TRUE(check_toml_bounds(p + "[" + dotted(MAX_NESTING) + "]\n").has_value()) << p;
  }
}

}  // namespace
}  // namespace quelvo::config
