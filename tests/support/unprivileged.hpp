#pragma once
// Running a test's checks as a user without privileges, for what root may do anyway (delete in
// a read-only folder, list a folder it may not read). Called from the test's own thread, with no
// other thread of the test running.
#include <filesystem>
#include <functional>
#include <string>

namespace quelvo::testing {

// Runs `checks` (GoogleTest assertions) as an unprivileged user and gives an explanation of
// what went wrong, empty when nothing did. Not as root: in this process. As root: in a forked
// child that has become the user "nobody" and been given `owned` (a fresh temporary folder,
// handed over with chown); the child's failed assertions print as it makes them, and its exit
// status tells the test whether any did.
std::string run_unprivileged(const std::filesystem::path& owned, const std::function<void()>& checks);

}  // namespace quelvo::testing
