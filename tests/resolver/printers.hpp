#pragma once
// Readable test failures for the resolver's values.
#include <ostream>

#include "resolver/resolve_error.hpp"

namespace quelvo::resolver {

inline void PrintTo(const ResolveError& e, std::ostream* os) {
  *os << kind_name(e.kind) << " (" << e.text() << ")";
  if (e.io) *os << " [" << e.io.message() << "]";
}

}  // namespace quelvo::resolver
