#pragma once
// A fresh folder under the system's temporary folder, removed with everything in it when the
// object goes. Owned by one test.
#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <string_view>

namespace quelvo::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const noexcept { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Writes `bytes` to `path` (creating parent folders), replacing any file there.
void write_file(const std::filesystem::path& path, std::string_view bytes);
std::string read_file(const std::filesystem::path& path);
// The names of the entries directly in `dir`.
std::set<std::string> names_in(const std::filesystem::path& dir);

// Polls `pred` every few milliseconds until it holds or `timeout` passes.
bool wait_until(const std::function<bool()>& pred, std::chrono::milliseconds timeout);

}  // namespace quelvo::testing
