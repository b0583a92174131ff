// The URL parser, without and with a base. The input is the text to parse; when it holds a NUL
// byte, the text before the first one is also parsed against the text after it as the base.
// Every URL that parses serialises to a text that parses back to the same URL with the same
// serialisation; its getters and its host agree with that serialisation, and its own path,
// query and fragment resolve against it to itself.
#include <cstdint>
#include <string>
#include <string_view>

#include "support.hpp"
#include "text/unicode.hpp"
#include "url/url.hpp"

namespace url = quelvo::url;

namespace {

bool is_ascii_printable(std::string_view s) {
  for (unsigned char c : s)
    if (c <= 0x20 || c >= 0x7F) return false;
  return true;
}

void check_url(const url::Url& u) {
  const std::string href = u.href();
  // The serialisation is ASCII without spaces or controls (everything else is percent-encoded),
  // apart from the opaque path, query and fragment, which keep spaces they cannot lose.
  for (unsigned char c : href) FUZZ_CHECK(c > 0x1F && c < 0x7F);
  FUZZ_CHECK(!u.scheme.empty() && href.starts_with(u.scheme + ":"));
  FUZZ_CHECK(u.protocol() == u.scheme + ":");
  if (u.port) FUZZ_CHECK(u.port != url::default_port(u.scheme));
  if (u.host) FUZZ_CHECK(is_ascii_printable(u.host->text) || u.host->text.empty());
  if (u.is_special()) FUZZ_CHECK(u.host.has_value() && !u.opaque_path);
  FUZZ_CHECK(href.ends_with(u.hash()));
  (void)u.origin();
  (void)u.search();
  (void)u.port_text();
  (void)u.hostname();

  // Idempotent serialisation: the text parses back to the very same URL.
  auto again = url::parse(href);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(again->href() == href);
  FUZZ_CHECK(*again == u);

  // Its own path, query and fragment, resolved against it, give it back (a path that begins
  // with "//" would read as a host instead).
  const std::string path = u.pathname();
  if (!u.opaque_path && !path.starts_with("//")) {
    std::string relative = path;
    if (u.query) relative += "?" + *u.query;
    if (u.fragment) relative += "#" + *u.fragment;
    auto resolved = url::parse(relative, &u);
    FUZZ_CHECK(resolved.has_value());
    FUZZ_CHECK(*resolved == u);
  }

  // A domain is already in its ASCII form.
  if (u.host && u.host->kind == url::HostKind::Domain) {
    auto ascii = url::domain_to_ascii(u.host->text);
    FUZZ_CHECK(ascii.has_value() && *ascii == u.host->text);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view all(reinterpret_cast<const char*>(data), size);

  auto alone = url::parse(all);
  if (alone) check_url(*alone);
  else (void)url::url_error_text(alone.error());

  const auto nul = all.find('\0');
  if (nul != std::string_view::npos) {
    const std::string_view input = all.substr(0, nul);
    auto base = url::parse(all.substr(nul + 1));
    if (base) {
      check_url(*base);
      auto relative = url::parse(input, &*base);
      if (relative) check_url(*relative);
      // An absolute input ignores the base, unless both share a special scheme (then
      // "http:x" is relative to an http base).
      auto absolute = url::parse(input);
      if (absolute && (absolute->scheme != base->scheme || !absolute->is_special()))
        FUZZ_CHECK(relative.has_value() && *relative == *absolute);
    }
  }

  // Domain to ASCII on the raw bytes, in both modes: a result is ASCII and stable.
  for (bool strict : {false, true}) {
    auto ascii = url::domain_to_ascii(all, strict);
    if (ascii) {
      FUZZ_CHECK(!ascii->empty());
      for (unsigned char c : *ascii) FUZZ_CHECK(c < 0x80);
      auto twice = url::domain_to_ascii(*ascii, strict);
      FUZZ_CHECK(twice.has_value() && *twice == *ascii);
    }
  }
  return 0;
}
