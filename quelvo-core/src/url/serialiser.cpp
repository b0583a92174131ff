// The URL serialiser and the URL API's getters.
#include "url/url.hpp"

namespace quelvo::url {

std::string Url::href() const {
  std::string out = protocol();
  if (host) {
    out += "//";
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) out += ':' + password;
      out += '@';
    }
    out += host_with_port();
  } else if (!opaque_path && path.size() > 1 && path[0].empty()) {
    // Keeps "//" at the start of the path from reading as an authority.
    out += "/.";
  }
  out += pathname();
  if (query) out += '?' + *query;
  if (fragment) out += '#' + *fragment;
  return out;
}

std::string Url::protocol() const { return scheme + ':'; }

std::string Url::hostname() const { return host ? host->text : std::string(); }

std::string Url::port_text() const { return port ? std::to_string(*port) : std::string(); }

std::string Url::host_with_port() const {
  if (!host) return {};
  if (!port) return host->text;
  return host->text + ':' + std::to_string(*port);
}

std::string Url::pathname() const {
  if (opaque_path) return *opaque_path;
  std::string out;
  for (const auto& segment : path) {
    out += '/';
    out += segment;
  }
  return out;
}

std::string Url::search() const { return query && !query->empty() ? '?' + *query : std::string(); }

std::string Url::hash() const { return fragment && !fragment->empty() ? '#' + *fragment : std::string(); }

std::string Url::origin() const {
  if (scheme == "blob") {
    // A blob URL's origin is that of the URL in its path, when that one is http(s).
    const auto inner = parse(pathname());
    if (inner && (inner->scheme == "http" || inner->scheme == "https")) return inner->origin();
    return "null";
  }
  if (scheme == "ftp" || scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss")
    return scheme + "://" + host_with_port();
  return "null";
}

}  // namespace quelvo::url
