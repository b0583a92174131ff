// Domain to ASCII: UTS #46 processing through ICU, with the URL Standard's options and checks.
#include <unicode/uidna.h>

#include <climits>
#include <memory>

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

std::expected<std::string, UrlError> uts46_to_ascii(std::string_view domain, bool be_strict) {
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
