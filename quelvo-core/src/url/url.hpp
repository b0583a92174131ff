#pragma once
// WHATWG URL Standard parsing and serialisation.
// Pure functions and plain values: any thread may call them; a Url owns all of its texts.
// Nothing here throws on any input bytes (short of running out of memory); a failure is a UrlError value.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quelvo::url {

enum class HostKind { Domain, Ipv4, Ipv6, Opaque, Empty };

// `text` is the host's serialisation: an ASCII domain, a dotted IPv4 address, "[...]" for IPv6,
// the percent-encoded opaque host, or "" for the empty host.
struct Host {
  HostKind kind = HostKind::Empty;
  std::string text;
  friend bool operator==(const Host&, const Host&) = default;
};

// Why a text is not a URL.
enum class UrlError {
  MissingScheme,         // no scheme, and no base to resolve against
  MissingHost,           // a special URL (or credentials) without a host
  InvalidPort,           // not digits, or above 65535
  InvalidIpv4,           // a host that ends in a number but is no IPv4 address
  InvalidIpv6,           // a bracketed host that is no IPv6 address
  InvalidDomain,         // domain to ASCII (IDNA) refused the host
  ForbiddenHostCodePoint,
};

// A short Spanish text for showing the error to the streamer.
std::string_view url_error_text(UrlError e) noexcept;

struct Url {
  std::string scheme;                    // lower-case, without ':'
  std::string username, password;        // percent-encoded, "" when absent
  std::optional<Host> host;
  std::optional<std::uint16_t> port;     // absent when not given or equal to the scheme's default
  std::vector<std::string> path;         // segments (percent-encoded) when the path is not opaque
  std::optional<std::string> opaque_path;
  std::optional<std::string> query, fragment;

  // ftp, file, http, https, ws or wss.
  bool is_special() const noexcept;

  // The whole serialised URL.
  std::string href() const;
  // The getters of the URL API: "scheme:", "host:port", the host alone, the port as digits or "",
  // the serialised path, "" or "?query", "" or "#fragment", and the ASCII serialisation of the origin.
  std::string protocol() const;
  std::string host_with_port() const;
  std::string hostname() const;
  std::string port_text() const;
  std::string pathname() const;
  std::string search() const;
  std::string hash() const;
  std::string origin() const;

  friend bool operator==(const Url&, const Url&) = default;
};

// Parses UTF-8 bytes (ill-formed sequences read as U+FFFD) as a URL, relative to `base` when given.
// Leading and trailing C0 controls and spaces are ignored, as are tabs and newlines anywhere.
std::expected<Url, UrlError> parse(std::string_view input, const Url* base = nullptr);

// 21 for ftp, 80 for http and ws, 443 for https and wss; none for every other scheme.
std::optional<std::uint16_t> default_port(std::string_view scheme) noexcept;

// The URL Standard's "domain to ASCII" (UTS #46 with the Standard's options, through ICU),
// including its refusal of empty results and of forbidden domain code points.
std::expected<std::string, UrlError> domain_to_ascii(std::string_view domain, bool be_strict = false);

}  // namespace quelvo::url
