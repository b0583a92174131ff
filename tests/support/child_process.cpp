/*
 * Reads a pid written to a file, and tells exit from /proc/<pid>/stat: no entry, or state Z,
 * counts as gone.
 */
#include "support/child_process.hpp"

#include <fstream>
#include <string>

namespace quelvo::testing {

pid_t read_pid(const std::filesystem::path& file) {
  pid_t pid = 0;
  std::ifstream in(file);
  in >> pid;
  return pid;
}

bool process_gone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return true;
  std::string line;
  std::getline(stat, line);
  // The state letter sits two characters after the last ')', which ends the command name.
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

}  // namespace quelvo::testing
