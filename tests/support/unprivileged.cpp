/*
 * Runs GoogleTest checks as a user without root's exceptions and turns the outcome into a message,
 * empty on success. When not root it calls them directly. As root it hands the folder to nobody,
 * forks, and the child drops its groups, group and user before running the checks. The child
 * reports only through its exit status, using the two codes below, and the parent maps that status
 * to text.
 */
#include "support/unprivileged.hpp"

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <gtest/gtest.h>

namespace quelvo::testing {
namespace {

constexpr int CHECKS_FAILED = 1;
constexpr int SETUP_FAILED = 2;

}  // namespace

std::string run_unprivileged(const std::filesystem::path& owned, const std::function<void()>& checks) {
  // HasFailure also counts failures made earlier in the test, before this call.
  if (::geteuid() != 0) {
    checks();
    return ::testing::Test::HasFailure() ? "the checks failed (see above)" : "";
  }
  // Used when getpwnam finds no entry for nobody.
  uid_t uid = 65534;
  gid_t gid = 65534;
  if (const passwd* nobody = ::getpwnam("nobody")) {
    uid = nobody->pw_uid;
    gid = nobody->pw_gid;
  }
  // Done in the parent while still root, so the child can write in the folder after giving root
  // up.
  if (::chown(owned.c_str(), uid, gid) != 0)
    return "chown " + owned.string() + " to nobody: " + std::strerror(errno);

  // Flushing every stdio stream before fork keeps buffered output from being written twice, once
  // by each process.
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) return std::string("fork: ") + std::strerror(errno);
  if (pid == 0) {
    // setgroups and setgid need root, so they come before setuid, which gives it up.
    if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) {
      std::fprintf(stderr, "could not become nobody (uid %d, gid %d): %s\n", static_cast<int>(uid),
                   static_cast<int>(gid), std::strerror(errno));
      std::fflush(nullptr);
      ::_exit(SETUP_FAILED);
    }
    // The child inherits the parent's earlier failures; only failures new to the child give
    // CHECKS_FAILED.
    const bool failed_before = ::testing::Test::HasFailure();
    checks();
    // _exit does not flush stdio, so the child's messages are flushed here first.
    std::fflush(nullptr);
    ::_exit(::testing::Test::HasFailure() && !failed_before ? CHECKS_FAILED : 0);
  }
  int status = 0;
  // waitpid is retried when a signal interrupts it.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::string("waitpid: ") + std::strerror(errno);
  }
  const std::string who = "as nobody (uid " + std::to_string(uid) + ", pid " + std::to_string(pid) + ")";
  if (WIFSIGNALED(status)) return who + ": killed by signal " + std::to_string(WTERMSIG(status));
  switch (WEXITSTATUS(status)) {
    case 0:
      return "";
    case CHECKS_FAILED:
      return who + ": the checks failed (their failures are printed above)";
    case SETUP_FAILED:
      return who + ": could not drop to that user (see above)";
    // Any other status, for instance when the checks themselves end the child with exit.
    default:
      return who + ": exited with status " + std::to_string(WEXITSTATUS(status));
  }
}

}  // namespace quelvo::testing
