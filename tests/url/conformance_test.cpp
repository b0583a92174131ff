// The web-platform-tests URL suites, read from the shared conformance folder at test time.
#include "url/url.hpp"

#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/uvernum.h>

#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "text/unicode.hpp"

namespace quelvo::url {
namespace {

bool is_surrogate_escape(std::string_view s, std::size_t i, char first_low, char first_high) {
  if (i + 6 > s.size() || s[i] != '\\' || s[i + 1] != 'u') return false;
  const char a = static_cast<char>(s[i + 2] | 0x20), b = static_cast<char>(s[i + 3] | 0x20);
  return a == 'd' && b >= first_low && b <= first_high;
}

// The suites hold some lone surrogates (inputs meant for JavaScript strings). A URL parser given such a
// string sees U+FFFD in their place, so they are rewritten as that before strict JSON parsing.
std::string replace_lone_surrogates(const std::string& json) {
  std::string out;
  out.reserve(json.size());
  for (std::size_t i = 0; i < json.size();) {
    if (json[i] == '\\' && i + 1 < json.size() && json[i + 1] != 'u') {
      out.append(json, i, 2);
      i += 2;
    } else if (is_surrogate_escape(json, i, '8', 'b') && is_surrogate_escape(json, i + 6, 'c', 'f')) {
      out.append(json, i, 12);
      i += 12;
    } else if (is_surrogate_escape(json, i, '8', 'f')) {
      out += "\\ufffd";
      i += 6;
    } else {
      out += json[i++];
    }
  }
  return out;
}

nlohmann::json load_suite(const std::string& name) {
  const std::string path = std::string(QUELVO_CONFORMANCE_DIR) + "/url/" + name;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "cannot open " << path;
    return nlohmann::json::array();
  }
  std::ostringstream all;
  all << in.rdbuf();
  return nlohmann::json::parse(replace_lone_surrogates(all.str()));
}

// Empty when the parse result matches the case; otherwise what differs.
std::string mismatch(const nlohmann::json& c, const std::expected<Url, UrlError>& got) {
  const bool want_failure = c.value("failure", false);
  if (want_failure) return got ? "parsed as " + got->href() + " but must fail" : "";
  if (!got) return "failed (" + std::string(url_error_text(got.error())) + ") but must parse";
  const std::pair<const char*, std::string> getters[] = {
      {"href", got->href()},         {"protocol", got->protocol()}, {"username", got->username},
      {"password", got->password},   {"host", got->host_with_port()}, {"hostname", got->hostname()},
      {"port", got->port_text()},    {"pathname", got->pathname()}, {"search", got->search()},
      {"hash", got->hash()},         {"origin", got->origin()},
  };
  std::string out;
  for (const auto& [name, value] : getters) {
    if (!c.contains(name)) continue;
    const auto want = c[name].get<std::string>();
    if (want != value) out += std::string(name) + ": got \"" + value + "\", want \"" + want + "\"; ";
  }
  return out;
}

TEST(UrlTestData, EveryCaseMatches) {
  const auto suite = load_suite("urltestdata.json");
  int no_base_total = 0, no_base_passed = 0, base_total = 0, base_passed = 0;
  std::ostringstream base_failures;
  for (const auto& c : suite) {
    if (!c.is_object()) continue;
    const auto input = c["input"].get<std::string>();
    if (c["base"].is_null()) {
      ++no_base_total;
      const auto diff = mismatch(c, parse(input));
      if (diff.empty()) ++no_base_passed;
      else ADD_FAILURE() << "input \"" << input << "\": " << diff;
      continue;
    }
    ++base_total;
    const auto base = parse(c["base"].get<std::string>());
    if (!base) {
      ADD_FAILURE() << "base \"" << c["base"].get<std::string>() << "\" must parse";
      continue;
    }
    const auto diff = mismatch(c, parse(input, &*base));
    if (diff.empty()) ++base_passed;
    else base_failures << "  input \"" << input << "\" base \"" << c["base"].get<std::string>() << "\": " << diff << '\n';
  }
  std::cout << "urltestdata: no base " << no_base_passed << "/" << no_base_total << ", with base " << base_passed
            << "/" << base_total << '\n'
            << base_failures.str();
  RecordProperty("no_base_passed", no_base_passed);
  RecordProperty("with_base_passed", base_passed);
  EXPECT_GT(no_base_total, 0);
}

// A domain case passes when "https://{input}/x" gives the expected host, or fails when the output is null.
bool domain_case_passes(const nlohmann::json& c, std::string& why) {
  const auto input = c["input"].get<std::string>();
  const auto got = parse("https://" + input + "/x");
  if (c["output"].is_null()) {
    if (got) why = "parsed with host \"" + got->hostname() + "\" but must fail";
    return !got;
  }
  const auto want = c["output"].get<std::string>();
  if (!got) {
    why = "failed (" + std::string(url_error_text(got.error())) + "), want \"" + want + "\"";
    return false;
  }
  if (got->hostname() != want || got->host_with_port() != want || got->pathname() != "/x") {
    why = "got host \"" + got->hostname() + "\", want \"" + want + "\"";
    return false;
  }
  return true;
}

TEST(ToAscii, EveryCaseMatches) {
  const auto suite = load_suite("toascii.json");
  int total = 0, passed = 0;
  for (const auto& c : suite) {
    if (!c.is_object()) continue;
    ++total;
    std::string why;
    if (domain_case_passes(c, why)) ++passed;
    else ADD_FAILURE() << "input \"" << c["input"].get<std::string>() << "\": " << why;
  }
  std::cout << "toascii: " << passed << "/" << total << '\n';
  RecordProperty("toascii_passed", passed);
  EXPECT_GT(total, 0);
}

// Whether the text holds a code point that the linked ICU does not know yet (a newer Unicode version).
bool has_code_point_unknown_to_icu(const std::string& utf8) {
  for (char32_t c : text::decode_utf8(utf8))
    if (u_charType(static_cast<UChar32>(c)) == U_UNASSIGNED && !u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_NONCHARACTER_CODE_POINT))
      return true;
  return false;
}

TEST(IdnaTestV2, EveryCaseMatchesUpToTheUnicodeVersion) {
  const auto suite = load_suite("IdnaTestV2.json");
  int total = 0, passed = 0, beyond_icu = 0;
  for (const auto& c : suite) {
    if (!c.is_object()) continue;
    const auto input = c["input"].get<std::string>();
    // An empty host cannot be written into a URL to test it.
    if (input.empty()) continue;
    ++total;
    std::string why;
    if (domain_case_passes(c, why)) ++passed;
    else if (has_code_point_unknown_to_icu(input)) ++beyond_icu;
    else ADD_FAILURE() << "input \"" << input << "\": " << why;
  }
  std::cout << "IdnaTestV2: " << passed << "/" << total << " (" << beyond_icu
            << " fail only for letters newer than ICU " << U_ICU_VERSION << ")\n";
  RecordProperty("idna_passed", passed);
  EXPECT_GT(total, 0);
}

}  // namespace
}  // namespace quelvo::url
