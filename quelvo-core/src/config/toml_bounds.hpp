#pragma once
// Bounds on a TOML document, checked before the TOML library sees it. The library's parser
// and its tree recurse once for every level of nesting, so a name of tens of thousands of
// dotted parts overflows the stack, and it reads a huge document for as long as it takes. The
// bounds lie far above any real settings file (which is a few hundred bytes, two levels deep).
// Pure; any thread.
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace quelvo::config {

// The longest document read, in bytes.
inline constexpr std::size_t MAX_DOCUMENT_BYTES = 1'048'576;
// The deepest value: each part of a dotted name (a table header's or a key's), each level of an
// array (an array of tables too) and each inline table puts what it holds one level deeper. The
// document itself is level 0; `[a.b]` is level 2, `x = [1]` puts the 1 at level 2.
inline constexpr std::size_t MAX_NESTING = 512;

// Nothing when the document keeps to both bounds; else a text that says which one it breaks
// (and where, for the nesting). A document outside TOML's grammar may pass: the reader finds
// its fault.
std::expected<void, std::string> check_toml_bounds(std::string_view document);

}  // namespace quelvo::config
