// The URL Standard's basic URL parser (without state override), one state per case.
#include <cstddef>

#include "text/unicode.hpp"
#include "url/host_parser.hpp"
#include "url/percent_encoding.hpp"
#include "url/url.hpp"

namespace quelvo::url {
namespace {

using detail::EncodeSet;
using detail::append_percent_encoded;
using detail::is_ascii_alpha;
using detail::is_ascii_digit;

constexpr char32_t END = 0xFFFFFFFF;

enum class State {
  SchemeStart, Scheme, NoScheme, SpecialRelativeOrAuthority, PathOrAuthority, Relative, RelativeSlash,
  SpecialAuthoritySlashes, SpecialAuthorityIgnoreSlashes, Authority, Host, Port, File, FileSlash, FileHost,
  PathStart, Path, OpaquePath, Query, Fragment,
};

// Decoded code points without leading or trailing C0 controls and spaces, and without tabs or newlines.
std::u32string preprocess(std::string_view bytes) {
  // Each ill-formed UTF-8 sequence becomes U+FFFD here, so every later step sees whole code
  // points; trimming by `<= 0x20` covers both the C0 controls and the space.
  const std::u32string all = text::decode_utf8(bytes);
  std::size_t begin = 0, end = all.size();
  while (begin < end && all[begin] <= 0x20) ++begin;
  while (end > begin && all[end - 1] <= 0x20) --end;
  std::u32string out;
  out.reserve(end - begin);
  for (std::size_t i = begin; i < end; ++i)
    if (all[i] != U'\t' && all[i] != U'\n' && all[i] != U'\r') out += all[i];
  return out;
}

// Takes two code points so the Windows drive letter tests can run on the input before any segment
// is built.
bool is_windows_drive_letter(char32_t a, char32_t b) noexcept { return is_ascii_alpha(a) && (b == U':' || b == U'|'); }

bool is_windows_drive_letter(std::string_view s) noexcept {
  // The bytes are widened through unsigned char so a byte of 0x80 or more becomes a code point of
  // 0x80 or more (and never an ASCII letter), instead of a sign-extended value.
  return s.size() == 2 && is_windows_drive_letter(static_cast<unsigned char>(s[0]), static_cast<unsigned char>(s[1]));
}

bool is_normalized_windows_drive_letter(std::string_view s) noexcept { return is_windows_drive_letter(s) && s[1] == ':'; }

// Only `a` is folded to lower case; `lower` has to be given in lower case already.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view lower) noexcept {
  if (a.size() != lower.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

// Segments are compared in their percent-encoded form, so "%2E" and "%2e" both count as ".".
bool is_single_dot_segment(std::string_view s) noexcept { return s == "." || equals_ignoring_ascii_case(s, "%2e"); }

bool is_double_dot_segment(std::string_view s) noexcept {
  return s == ".." || equals_ignoring_ascii_case(s, ".%2e") || equals_ignoring_ascii_case(s, "%2e.") ||
         equals_ignoring_ascii_case(s, "%2e%2e");
}

void shorten_path(Url& url) {
  // A file path made only of a normalized drive letter such as ["C:"] is kept, so ".." cannot
  // climb above the drive.
  if (url.scheme == "file" && url.path.size() == 1 && is_normalized_windows_drive_letter(url.path[0])) return;
  if (!url.path.empty()) url.path.pop_back();
}

class Parser {
 public:
  Parser(std::u32string input, const Url* base) : input_(std::move(input)), base_(base) {}

  // Each code point is handed to step() once, then a final END. A state that moves `pointer_` back
  // by one has the same code point read again in its new state, because the loop adds one
  // afterwards.
  std::expected<Url, UrlError> run() {
    const auto size = static_cast<std::ptrdiff_t>(input_.size());
    for (;;) {
      if (auto failed = step(at(pointer_))) return std::unexpected(*failed);
      // If step() moved the pointer back while handling END, the pointer is at size - 1 here, so
      // the loop runs again and the new state also receives END.
      if (pointer_ >= size) break;
      ++pointer_;
    }
    return std::move(url_);
  }

 private:
  char32_t at(std::ptrdiff_t i) const noexcept {
    // Any index before the start or past the end reads as END, so lookahead such as pointer_ + 1
    // or pointer_ + 2 needs no bounds check.
    return i >= 0 && i < static_cast<std::ptrdiff_t>(input_.size()) ? input_[static_cast<std::size_t>(i)] : END;
  }

  // The rest of the input, from the pointer, starts with a Windows drive letter.
  bool rest_starts_with_windows_drive_letter() const noexcept {
    if (!is_windows_drive_letter(at(pointer_), at(pointer_ + 1)) || pointer_ + 1 >= std::ptrdiff_t(input_.size()))
      return false;
    const char32_t third = at(pointer_ + 2);
    return third == END || third == U'/' || third == U'\\' || third == U'?' || third == U'#';
  }

  bool special() const noexcept { return url_.is_special(); }

  void start_query() {
    url_.query.emplace();
    state_ = State::Query;
  }
  void start_fragment() {
    url_.fragment.emplace();
    state_ = State::Fragment;
  }

  void copy_authority_from_base() {
    url_.username = base_->username;
    url_.password = base_->password;
    url_.host = base_->host;
    url_.port = base_->port;
  }

  std::string buffer_utf8() const { return text::encode_utf8(buffer_); }

  std::optional<UrlError> step(char32_t c);

  std::u32string input_;
  const Url* base_;
  Url url_;
  State state_ = State::SchemeStart;
  std::ptrdiff_t pointer_ = 0;
  std::u32string buffer_;
  // segment_ can be filled before the Path state begins, when FileHost reads a drive letter in
  // place of a host.
  std::string segment_;  // the path segment being read, already percent-encoded
  // at_sign_seen_ and password_token_seen_ persist across every '@' in the authority, so only the
  // first ':' of all the credentials splits the username from the password.
  bool at_sign_seen_ = false, inside_brackets_ = false, password_token_seen_ = false;
};

std::optional<UrlError> Parser::step(char32_t c) {
  switch (state_) {
    case State::SchemeStart:
      if (c != END && is_ascii_alpha(c)) {
        // `| 0x20` lower-cases an ASCII letter: 'H' (0x48) becomes 'h' (0x68).
        buffer_ += static_cast<char32_t>(c | 0x20);
        state_ = State::Scheme;
      } else {
        state_ = State::NoScheme;
        --pointer_;
      }
      return {};

    case State::Scheme:
      if (c != END && (is_ascii_alpha(c) || is_ascii_digit(c) || c == U'+' || c == U'-' || c == U'.')) {
        buffer_ += is_ascii_alpha(c) ? static_cast<char32_t>(c | 0x20) : c;
      } else if (c == U':') {
        url_.scheme = buffer_utf8();
        buffer_.clear();
        if (url_.scheme == "file") {
          state_ = State::File;
        } else if (special() && base_ != nullptr && base_->scheme == url_.scheme) {
          state_ = State::SpecialRelativeOrAuthority;
        } else if (special()) {
          state_ = State::SpecialAuthoritySlashes;
        } else if (at(pointer_ + 1) == U'/') {
          state_ = State::PathOrAuthority;
          ++pointer_;
        } else {
          url_.opaque_path.emplace();
          state_ = State::OpaquePath;
        }
      } else {
        // Not a scheme after all: read the whole input again as a relative reference.
        buffer_.clear();
        state_ = State::NoScheme;
        // Set to -1 so the increment in run() restarts the reading at index 0, in the NoScheme
        // state.
        pointer_ = -1;
      }
      return {};

    case State::NoScheme:
      // A base with an opaque path can resolve only a fragment, e.g. "#f" against "mailto:x"; any
      // other input fails.
      if (base_ == nullptr || (base_->opaque_path && c != U'#')) return UrlError::MissingScheme;
      if (base_->opaque_path) {
        url_.scheme = base_->scheme;
        url_.opaque_path = base_->opaque_path;
        url_.query = base_->query;
        start_fragment();
      } else {
        state_ = base_->scheme == "file" ? State::File : State::Relative;
        --pointer_;
      }
      return {};

    case State::SpecialRelativeOrAuthority:
      if (c == U'/' && at(pointer_ + 1) == U'/') {
        state_ = State::SpecialAuthorityIgnoreSlashes;
        ++pointer_;
      } else {
        state_ = State::Relative;
        --pointer_;
      }
      return {};

    case State::PathOrAuthority:
      if (c == U'/') {
        state_ = State::Authority;
      } else {
        state_ = State::Path;
        --pointer_;
      }
      return {};

    case State::Relative:
      url_.scheme = base_->scheme;
      if (c == U'/' || (special() && c == U'\\')) {
        state_ = State::RelativeSlash;
      } else {
        copy_authority_from_base();
        // Taking the base's path and query first means that an empty input (c == END) gives the
        // base itself without its fragment.
        url_.path = base_->path;
        url_.query = base_->query;
        if (c == U'?') {
          start_query();
        } else if (c == U'#') {
          start_fragment();
        } else if (c != END) {
          url_.query.reset();
          shorten_path(url_);
          state_ = State::Path;
          --pointer_;
        }
      }
      return {};

    case State::RelativeSlash:
      if (special() && (c == U'/' || c == U'\\')) {
        state_ = State::SpecialAuthorityIgnoreSlashes;
      } else if (c == U'/') {
        state_ = State::Authority;
      } else {
        copy_authority_from_base();
        state_ = State::Path;
        --pointer_;
      }
      return {};

    case State::SpecialAuthoritySlashes:
      state_ = State::SpecialAuthorityIgnoreSlashes;
      // When "//" follows, one slash is skipped here and the other by run()'s increment. Otherwise
      // the code point is read again, so "http:a" still reaches the authority.
      if (c == U'/' && at(pointer_ + 1) == U'/') ++pointer_;
      else --pointer_;
      return {};

    case State::SpecialAuthorityIgnoreSlashes:
      if (c != U'/' && c != U'\\') {
        state_ = State::Authority;
        --pointer_;
      }
      return {};

    case State::Authority:
      if (c == U'@') {
        // Only the last "@" ends the credentials; earlier ones belong to them.
        if (at_sign_seen_) buffer_.insert(0, U"%40");
        at_sign_seen_ = true;
        for (char32_t cp : buffer_) {
          if (cp == U':' && !password_token_seen_) {
            password_token_seen_ = true;
            continue;
          }
          append_percent_encoded(password_token_seen_ ? url_.password : url_.username, cp, EncodeSet::Userinfo);
        }
        buffer_.clear();
      } else if (c == END || c == U'/' || c == U'?' || c == U'#' || (special() && c == U'\\')) {
        if (at_sign_seen_ && buffer_.empty()) return UrlError::MissingHost;
        pointer_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
        buffer_.clear();
        state_ = State::Host;
      } else {
        buffer_ += c;
      }
      return {};

    case State::Host:
      // Inside "[...]" a colon belongs to the IPv6 address and does not start the port.
      if (c == U':' && !inside_brackets_) {
        if (buffer_.empty()) return UrlError::MissingHost;
        auto host = detail::parse_host(buffer_utf8(), !special());
        if (!host) return host.error();
        url_.host = std::move(*host);
        buffer_.clear();
        state_ = State::Port;
      } else if (c == END || c == U'/' || c == U'?' || c == U'#' || (special() && c == U'\\')) {
        --pointer_;
        // Only special URLs need a host here; a non-special URL passes an empty buffer on to
        // parse_host.
        if (special() && buffer_.empty()) return UrlError::MissingHost;
        auto host = detail::parse_host(buffer_utf8(), !special());
        if (!host) return host.error();
        url_.host = std::move(*host);
        buffer_.clear();
        state_ = State::PathStart;
      } else {
        if (c == U'[') inside_brackets_ = true;
        if (c == U']') inside_brackets_ = false;
        buffer_ += c;
      }
      return {};

    case State::Port:
      if (c != END && is_ascii_digit(c)) {
        buffer_ += c;
      } else if (c == END || c == U'/' || c == U'?' || c == U'#' || (special() && c == U'\\')) {
        if (!buffer_.empty()) {
          std::uint32_t port = 0;
          for (char32_t d : buffer_) {
            port = port * 10 + static_cast<std::uint32_t>(d - U'0');
            // The check runs after each digit, so the uint32_t value never goes past 655359 and
            // cannot overflow. "99999" fails at its fifth digit, while "0080" reads as 80.
            if (port > 65535) return UrlError::InvalidPort;
          }
          const auto value = static_cast<std::uint16_t>(port);
          if (default_port(url_.scheme) == value) url_.port.reset();
          else url_.port = value;
          buffer_.clear();
        }
        state_ = State::PathStart;
        --pointer_;
      } else {
        return UrlError::InvalidPort;
      }
      return {};

    case State::File:
      url_.scheme = "file";
      // The host is set to empty first; a base with the file scheme may replace it below.
      url_.host = Host{HostKind::Empty, {}};
      if (c == U'/' || c == U'\\') {
        state_ = State::FileSlash;
      } else if (base_ != nullptr && base_->scheme == "file") {
        url_.host = base_->host;
        url_.path = base_->path;
        url_.query = base_->query;
        if (c == U'?') {
          start_query();
        } else if (c == U'#') {
          start_fragment();
        } else if (c != END) {
          url_.query.reset();
          if (!rest_starts_with_windows_drive_letter()) shorten_path(url_);
          else url_.path.clear();
          state_ = State::Path;
          --pointer_;
        }
      } else {
        state_ = State::Path;
        --pointer_;
      }
      return {};

    case State::FileSlash:
      if (c == U'/' || c == U'\\') {
        state_ = State::FileHost;
      } else {
        if (base_ != nullptr && base_->scheme == "file") {
          url_.host = base_->host;
          if (!rest_starts_with_windows_drive_letter() && !base_->path.empty() &&
              is_normalized_windows_drive_letter(base_->path[0]))
            url_.path.push_back(base_->path[0]);
        }
        state_ = State::Path;
        --pointer_;
      }
      return {};

    case State::FileHost:
      if (c == END || c == U'/' || c == U'\\' || c == U'?' || c == U'#') {
        --pointer_;
        if (buffer_.size() == 2 && is_windows_drive_letter(buffer_[0], buffer_[1])) {
          // "file://C:/": the drive letter is the first path segment, not a host.
          segment_ = buffer_utf8();
          buffer_.clear();
          state_ = State::Path;
        } else if (buffer_.empty()) {
          url_.host = Host{HostKind::Empty, {}};
          state_ = State::PathStart;
        } else {
          auto host = detail::parse_host(buffer_utf8(), !special());
          if (!host) return host.error();
          if (host->kind == HostKind::Domain && host->text == "localhost") *host = Host{HostKind::Empty, {}};
          url_.host = std::move(*host);
          buffer_.clear();
          state_ = State::PathStart;
        }
      } else {
        buffer_ += c;
      }
      return {};

    case State::PathStart:
      if (special()) {
        state_ = State::Path;
        // A special URL consumes one leading '/' or '\', a non-special one only '/'. Any other
        // code point is read again as the first code point of the path.
        if (c != U'/' && c != U'\\') --pointer_;
      } else if (c == U'?') {
        start_query();
      } else if (c == U'#') {
        start_fragment();
      } else if (c != END) {
        state_ = State::Path;
        if (c != U'/') --pointer_;
      }
      return {};

    case State::Path: {
      const bool slash = c == U'/' || (special() && c == U'\\');
      if (c == END || slash || c == U'?' || c == U'#') {
        if (is_double_dot_segment(segment_)) {
          shorten_path(url_);
          // When no slash follows, an empty segment is added, so "/a/b/.." gives "/a/" and not
          // "/a". With a slash following, "/a/b/../c" gives ["a", "c"].
          if (!slash) url_.path.emplace_back();
        } else if (is_single_dot_segment(segment_)) {
          if (!slash) url_.path.emplace_back();
        } else {
          if (url_.scheme == "file" && url_.path.empty() && is_windows_drive_letter(segment_)) segment_[1] = ':';
          url_.path.push_back(std::move(segment_));
        }
        segment_.clear();
        if (c == U'?') start_query();
        else if (c == U'#') start_fragment();
      } else {
        // The segment is encoded while it is read. This is why the dot tests compare against "%2e"
        // forms: the '%' of the input is not in the Path set and stays as typed.
        append_percent_encoded(segment_, c, EncodeSet::Path);
      }
      return {};
    }

    case State::OpaquePath:
      if (c == U'?') {
        start_query();
      } else if (c == U'#') {
        start_fragment();
      } else if (c == U' ') {
        // A space just before the query or fragment is encoded so that it survives serialisation.
        const char32_t next = at(pointer_ + 1);
        *url_.opaque_path += next == U'?' || next == U'#' ? "%20" : " ";
      } else if (c != END) {
        // Other code points of an opaque path are escaped only if they are C0 controls or
        // non-ASCII.
        append_percent_encoded(*url_.opaque_path, c, EncodeSet::C0Control);
      }
      return {};

    case State::Query:
      if (c == U'#') start_fragment();
      else if (c != END) append_percent_encoded(*url_.query, c, special() ? EncodeSet::SpecialQuery : EncodeSet::Query);
      return {};

    case State::Fragment:
      if (c != END) append_percent_encoded(*url_.fragment, c, EncodeSet::Fragment);
      return {};
  }
  return {};
}

}  // namespace

std::expected<Url, UrlError> parse(std::string_view input, const Url* base) {
  // Trimming and tab or newline removal happen before any state runs.
  return Parser(preprocess(input), base).run();
}

}  // namespace quelvo::url
