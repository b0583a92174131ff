// Domain to ASCII: UTS #46 processing through ICU, with the URL Standard's options and checks.
#include <unicode/uidna.h>

#include <climits>
#include <memory>
#include <optional>

#include "text/unicode.hpp"
#include "url/host_parser.hpp"
#include "url/url.hpp"

namespace quelvo::url {
namespace {

struct IdnaCloser {
  void operator()(UIDNA* p) const noexcept { uidna_close(p); }
};
using IdnaPtr = std::unique_ptr<UIDNA, IdnaCloser>;

// ICU's UTS #46 objects are immutable once opened, so one of each serves every thread.
const UIDNA* uts46(bool be_strict) noexcept {
  static const IdnaPtr lenient = [] {
    UErrorCode status = U_ZERO_ERROR;
    return IdnaPtr(uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                                       UIDNA_NONTRANSITIONAL_TO_UNICODE,
                                   &status));
  }();
  static const IdnaPtr strict = [] {
    UErrorCode status = U_ZERO_ERROR;
    return IdnaPtr(uidna_openUTS46(UIDNA_USE_STD3_RULES | UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
                                       UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE,
                                   &status));
  }();
  return be_strict ? strict.get() : lenient.get();
}

// ICU always checks hyphens; the URL Standard asks for CheckHyphens=false.
constexpr std::uint32_t HYPHEN_ERRORS = UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
// Checked only with VerifyDnsLength, which is beStrict.
constexpr std::uint32_t LENGTH_ERRORS = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;

char ascii_lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// An ASCII domain is only lower-cased, even where a label starting "xn--" is not valid Punycode:
// browsers accept such hosts as they stand.
bool is_ascii(std::string_view domain) noexcept {
  for (char c : domain)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// ICU 72 carries the IDNA mapping table of Unicode 15.0. Later tables map a few more letters to lower
// case (instead of refusing them) and ignore a few more format characters; those changes are applied
// here first so that hosts are read as current browsers read them.
std::optional<char32_t> newer_idna_mapping(char32_t c) noexcept {
  if (c >= 0x10A0 && c <= 0x10C5) return c - 0x10A0 + 0x2D00;  // Georgian capitals
  switch (c) {
    case 0x10C7: return 0x2D27;
    case 0x10CD: return 0x2D2D;
    case 0x04C0: return 0x04CF;  // Cyrillic palochka
    case 0x1E9E: return 0x00DF;  // capital sharp s
    case 0x2132: return 0x214E;  // turned capital F
    case 0x2183: return 0x2184;  // reversed Roman numeral
    // CJK compatibility ideographs whose decompositions were corrected.
    case 0x2F868: return 0x36FC;
    case 0x2F874: return 0x5F53;
    case 0x2F91F: return 0x243AB;
    case 0x2F95F: return 0x7AEE;
    case 0x2F9BF: return 0x45D7;
    default: return std::nullopt;
  }
}

bool newly_ignored(char32_t c) noexcept {
  return c == 0x115F || c == 0x1160 || c == 0x17B4 || c == 0x17B5 || c == 0x180E || (c >= 0x206A && c <= 0x206F) ||
         c == 0x3164 || c == 0xFFA0 || (c >= 0x1D173 && c <= 0x1D17A);
}

std::string apply_newer_idna_table(std::string_view domain) {
  std::string out;
  out.reserve(domain.size());
  for (std::size_t pos = 0; pos < domain.size();) {
    const char32_t c = text::next_scalar(domain, pos);
    if (newly_ignored(c)) continue;
    text::append_utf8(out, newer_idna_mapping(c).value_or(c));
  }
  return out;
}

std::expected<std::string, UrlError> uts46_to_ascii(std::string_view original, bool be_strict) {
  const std::string mapped = apply_newer_idna_table(original);
  const std::string_view domain = mapped;
  const UIDNA* idna = uts46(be_strict);
  if (idna == nullptr || domain.size() > INT32_MAX / 4) return std::unexpected(UrlError::InvalidDomain);
  std::string out(domain.size() + 64, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const int32_t length =
        uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                               static_cast<int32_t>(out.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
      out.assign(static_cast<std::size_t>(length), '\0');
      continue;
    }
    if (U_FAILURE(status) || length < 0) return std::unexpected(UrlError::InvalidDomain);
    std::uint32_t errors = info.errors & ~HYPHEN_ERRORS;
    if (!be_strict) errors &= ~LENGTH_ERRORS;
    if (errors != 0) return std::unexpected(UrlError::InvalidDomain);
    out.resize(static_cast<std::size_t>(length));
    return out;
  }
  return std::unexpected(UrlError::InvalidDomain);
}

}  // namespace

std::expected<std::string, UrlError> domain_to_ascii(std::string_view domain, bool be_strict) {
  if (!text::is_valid_utf8(domain)) return domain_to_ascii(text::to_valid_utf8(domain), be_strict);
  std::expected<std::string, UrlError> result;
  if (!be_strict && is_ascii(domain)) {
    result = std::string(domain);
    for (char& c : *result) c = ascii_lower(c);
  } else {
    result = uts46_to_ascii(domain, be_strict);
  }
  if (!result) return result;
  if (result->empty()) return std::unexpected(UrlError::InvalidDomain);
  for (char c : *result)
    if (detail::is_forbidden_domain_code_point(static_cast<unsigned char>(c)))
      return std::unexpected(UrlError::ForbiddenHostCodePoint);
  return result;
}

}  // namespace quelvo::url
