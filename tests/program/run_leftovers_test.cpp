// What a yt-dlp run starts outside its own process group (a process in a session of its own,
// the job of a shell with job control) ends with Quelvo: after a clean stop (SIGTERM, the
// normal shut-down) and after Quelvo is killed outright (SIGKILL, no clean-up at all).
#include "program_support.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

#include "config/config.hpp"
#include "config/toml_write.hpp"
#include "support/child_process.hpp"
#include "support/offline_ytdlp.hpp"
#include "support/temp_dir.hpp"

namespace quelvo::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

TEST(RunLeftovers, WhatLeftTheRunsGroupEndsWithQuelvoStoppedOrKilled) {
  OfflineYtdlp yt;
  auto relay = default_relay();
  ASSERT_NE(relay, nullptr) << "port 21213 stayed taken";
  for (const int sig : {SIGTERM, SIGKILL}) {
    SCOPED_TRACE(sig == SIGTERM ? "SIGTERM" : "SIGKILL");
    Xvfb x;
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    TempDir home, out, pids;
    // The check of yt-dlp gets the offline one's answer; a download leaves processes behind
    // that are out of the run's group, and hangs.
    const fs::path ytdlp = pids / "yt-dlp";
    write_file(ytdlp, "#!/bin/sh\ncase \"$*\" in *--version*) exec '" + yt.program() + "' \"$@\";; esac\n"
                      "setsid sleep 1000 & echo $! > '" + (pids / "own_session").string() + "'\n"
                      "bash -c 'set -m; sleep 1000 & echo $! > " + (pids / "job").string() + "; sleep 1000' &\n"
                      "exec sleep 1000\n");
    fs::permissions(ytdlp, fs::perms::owner_all);
    config::Config settings;
    settings.tools.ytdlp_path = ytdlp.string();
    write_file(home / ".config/quelvo/config.toml", config::serialize_config(settings).value());
    const int connected_before = relay->connections();
    Child child(QUELVO_BIN, {}, streamer_environment(home.path(), x.display(), "dummy"), out.path());
    const auto why = [&] { return explain(child, home.path()); };
    ASSERT_TRUE(child.wait_output("ventana visible", 60s)) << why();
    ASSERT_TRUE(wait_until([&] { return relay->connections() > connected_before; }, 30s)) << why();
    ASSERT_TRUE(relay->send(chat_message("!dj prueba", "ana", 1)));
    ASSERT_TRUE(wait_until([&] { return read_pid(pids / "own_session") > 0 && read_pid(pids / "job") > 0; }, 60s))
        << why();

    child.signal(sig);
    const auto status = child.wait(40s);
    ASSERT_TRUE(status.has_value()) << "still running" << why();
    EXPECT_EQ(*status, sig == SIGTERM ? 0 : 128 + SIGKILL) << why();
    for (const char* name : {"own_session", "job"}) {
      const pid_t pid = read_pid(pids / name);
      const bool gone = wait_until([&] { return process_gone(pid); }, 10s);
      if (!gone) ::kill(pid, SIGKILL);
      EXPECT_TRUE(gone) << name << " (pid " << pid << ") outlived Quelvo" << why();
    }
  }
}

}  // namespace
}  // namespace quelvo::testing
