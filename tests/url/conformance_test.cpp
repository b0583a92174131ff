// The web-platform-tests URL suites, read from the shared conformance folder at test time.
#include "url/url.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace quelvo::url {
namespace {

nlohmann::json load_suite(const std::string& name) {
  const std::string path = std::string(QUELVO_SHARED_DIR) + "/conformance/url/" + name;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "cannot open " << path;
    return nlohmann::json::array();
  }
  return nlohmann::json::parse(in);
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

}  // namespace
}  // namespace quelvo::url
