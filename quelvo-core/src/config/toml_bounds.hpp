#pragma once
// Bounds on a TOML document, checked before the TOML library sees it. The library's parser
// and its tree recurse once for every level of nesting, so a name of tens of thousands of
// dotted parts overflows the stack; each part of a dotted key looks for its table among every
// table that dotted keys have made so far, so many dotted names take time that grows with the
// square of their parts (a 1 MiB document of them, 40 s); and it reads a huge document for as
// long as it takes. The bounds lie far above any real settings file (a few hundred bytes, two
// levels deep, no dotted name) and keep the parse of any document they accept to a few tens of
// milliseconds. The document is read as the library reads it: a leading byte-order mark is
// not part of it.
// Pure; any thread.
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace quelvo::config {

// The longest document read, in bytes.
inline constexpr std::size_t MAX_DOCUMENT_BYTES = 262'144;
// The deepest value: each part of a dotted name (a table header's or a key's), each level of an
// array (an array of tables too) and each inline table puts what it holds one level deeper. The
// document itself is level 0; `[a.b]` is level 2, `x = [1]` puts the 1 at level 2.
inline constexpr std::size_t MAX_NESTING = 512;
// The most dots between the parts of names (table headers' and keys', inline tables' too),
// counted over the whole document.
inline constexpr std::size_t MAX_NAME_DOTS = 4096;

// Nothing when the document keeps to every bound; else a text that says which one it breaks
// (and where, for the nesting and the dots). A document outside TOML's grammar may pass: the reader finds
// its fault.
std::expected<void, std::string> check_toml_bounds(std::string_view document);

}  // namespace quelvo::config
