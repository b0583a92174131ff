#pragma once
// The start-up error: a chain of Spanish texts, the outermost context first and the cause it
// wraps after it. A plain value; any thread may build, copy and print it.
#include <expected>
#include <string>
#include <vector>

namespace quelvo::app {

class Error {
 public:
  explicit Error(std::string message) { chain_.push_back(std::move(message)); }

  // The same error under one more context text, which becomes its outermost text.
  Error context(std::string text) const&;
  Error context(std::string text) &&;

  // The outermost text alone.
  const std::string& text() const noexcept { return chain_.front(); }
  // Every text, outermost first.
  const std::vector<std::string>& chain() const noexcept { return chain_; }

  // The full form: the outermost text, then, when there are causes, a blank line and
  // "Caused by:" with each cause on its own indented line (numbered when there are several).
  std::string full() const;

 private:
  std::vector<std::string> chain_;
};

template <typename T>
using Result = std::expected<T, Error>;

}  // namespace quelvo::app
