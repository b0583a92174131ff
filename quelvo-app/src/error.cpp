/*
 * Keeps the error's text chain: context prepends an outer text, and full joins the chain into one
 * report.
 */
#include "error.hpp"

#include <fmt/format.h>

namespace quelvo::app {

Error Error::context(std::string text) const& {
  Error e = *this;
  return std::move(e).context(std::move(text));
}

Error Error::context(std::string text) && {
  chain_.insert(chain_.begin(), std::move(text));
  return std::move(*this);
}

std::string Error::full() const {
  std::string out = chain_.front();
  if (chain_.size() == 1) return out;
  out += "\n\nCaused by:";
  if (chain_.size() == 2) {
    out += "\n    " + chain_[1];
    return out;
  }
  // With three or more texts the causes are numbered from 0, e.g. {a, b, c} gives "a", the
  // heading, "0: b", "1: c".
  for (std::size_t i = 1; i < chain_.size(); ++i) out += fmt::format("\n    {}: {}", i - 1, chain_[i]);
  return out;
}

}  // namespace quelvo::app
