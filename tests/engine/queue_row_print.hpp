#pragma once
// Readable queue rows in test failures.
#include <ostream>

#include "engine/queue_rows.hpp"

namespace quelvo::engine {

inline void PrintTo(const QueueRow& r, std::ostream* os) {
  *os << "{\"" << r.title.view() << "\" by \"" << r.requester.view() << "\"";
  if (r.duration) *os << ", " << r.duration->count() << " ns";
  *os << (r.downloaded ? ", downloaded}" : "}");
}

}  // namespace quelvo::engine
