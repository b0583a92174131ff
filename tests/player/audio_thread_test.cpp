#include "player/audio_thread.hpp"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "audio_fixtures.hpp"
#include "log/capture.hpp"
#include "support/failing_device.hpp"
#include "support/temp_dir.hpp"

namespace quelvo::player {
namespace {

using namespace std::chrono_literals;
using quelvo::testing::TempDir;
using quelvo::testing::wait_until;
using quelvo::testing::write_file;
using testing::decode_all;
using testing::make_tone;

std::string name_of(const AudioEvent& e) {
  static constexpr const char* names[] = {"OutputReady", "OutputUnavailable", "Progress",
                                          "TrackFinished", "Stopped", "PlaybackFailed"};
  return names[e.index()];
}

// The engine's side in these tests: the handle and the event channel.
class AudioThreadTest : public ::testing::Test {
 protected:
  void SetUp() override { setenv("SDL_AUDIODRIVER", "dummy", 1); }

  void start(bool expect_ready = true, DeviceOpener open_device = sdl_device_opener()) {
    auto [tx, rx] = sync::channel<AudioEvent>();
    events_ = std::move(rx);
    auto h = spawn_audio_thread(std::move(tx), std::move(open_device));
    ASSERT_TRUE(h.has_value());
    handle_.emplace(std::move(*h));
    if (expect_ready) {
      auto first = next(30s);
      ASSERT_TRUE(first.has_value());
      ASSERT_EQ(name_of(*first), "OutputReady");
    }
  }

  std::optional<AudioEvent> next(std::chrono::milliseconds timeout) {
    auto e = events_.recv_for(timeout);
    if (!e) return std::nullopt;
    return std::move(*e);
  }

  // Events up to and including the first that `until` names (or until the time runs out).
  // The limits below are generous: they bound a wait, they do not time the thread.
  std::vector<AudioEvent> collect_until(const std::string& until, std::chrono::milliseconds timeout = 60s) {
    std::vector<AudioEvent> got;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      auto e = next(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
      if (!e) break;
      got.push_back(std::move(*e));
      if (name_of(got.back()) == until) break;
    }
    return got;
  }

  static std::vector<std::string> names_without_progress(const std::vector<AudioEvent>& events) {
    std::vector<std::string> out;
    for (const auto& e : events)
      if (name_of(e) != "Progress") out.push_back(name_of(e));
    return out;
  }

  event::Progress next_progress() {
    for (;;) {
      auto e = next(30s);
      if (!e) {
        ADD_FAILURE() << "no Progress came";
        return {};
      }
      if (auto* p = std::get_if<event::Progress>(&*e)) return *p;
    }
  }

  std::filesystem::path tone(const std::string& name, double seconds, int hz = 440,
                             const std::string& options = "-ac 2 -c:a aac") {
    const auto path = dir_ / name;
    EXPECT_TRUE(make_tone(path, options, seconds, hz));
    return path;
  }

  // Sends a Play with the next number, as the engine numbers them; gives the number.
  std::uint64_t play(const std::filesystem::path& path) {
    handle_->send(command::Play{path, ++plays_});
    return plays_;
  }

  // Starts the thread on SDL's disk driver writing to `raw`, at about four times real time.
  void start_on_disk(const std::filesystem::path& raw, DeviceOpener open_device = sdl_device_opener()) {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "5", 1);
    start(true, std::move(open_device));
  }

  std::uint64_t plays_ = 0;

  TempDir dir_;
  sync::Receiver<AudioEvent> events_;
  std::optional<AudioThreadHandle> handle_;
};

bool all_zero(const BandLevels& b) {
  const auto l = b.load();
  return std::all_of(l.begin(), l.end(), [](float x) { return x == 0.0f; });
}

TEST_F(AudioThreadTest, OneTrackProgressesThenFinishesAndStops) {
  const auto a = tone("a.m4a", 1.2);
  start();
  const auto n = play(a);
  const auto events = collect_until("Stopped");
  EXPECT_EQ(names_without_progress(events), (std::vector<std::string>{"TrackFinished", "Stopped"}));
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(name_of(events[events.size() - 2]), "TrackFinished");  // no Progress in that wake-up
  EXPECT_EQ(std::get<event::TrackFinished>(events[events.size() - 2]).track, n);
  EXPECT_EQ(std::get<event::Stopped>(events.back()).last_track, n);
  std::chrono::nanoseconds furthest{0};
  for (std::size_t i = 0; i + 2 < events.size(); ++i) {
    const auto* p = std::get_if<event::Progress>(&events[i]);
    ASSERT_NE(p, nullptr) << name_of(events[i]);
    EXPECT_FALSE(p->paused);
    EXPECT_EQ(p->queued, 1u);
    EXPECT_GE(p->position, furthest);
    furthest = p->position;
  }
  EXPECT_GT(furthest, 0ns);
  // The levels moved while it played and are back at zero after its end.
  EXPECT_TRUE(all_zero(*handle_->band_levels()));
  // An idle thread sends nothing.
  EXPECT_FALSE(next(600ms).has_value());
}

TEST_F(AudioThreadTest, RunsOnAThreadNamedQuelvoAudio) {
  start();
  bool found = false;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    found |= name == "quelvo-audio";
  }
  EXPECT_TRUE(found);
}

TEST_F(AudioThreadTest, TwoTracksFinishOneByOne) {
  const auto a = tone("a.m4a", 1.0);
  const auto b = tone("b.m4a", 1.0, 880);
  start();
  const auto na = play(a);
  const auto nb = play(b);
  const auto events = collect_until("Stopped");
  EXPECT_EQ(names_without_progress(events), (std::vector<std::string>{"TrackFinished", "TrackFinished", "Stopped"}));
  std::vector<std::uint64_t> ended;
  for (const auto& e : events)
    if (const auto* f = std::get_if<event::TrackFinished>(&e)) ended.push_back(f->track);
  EXPECT_EQ(ended, (std::vector<std::uint64_t>{na, nb}));
  // (A Progress may come between the two Plays, with one track queued.)
  bool seen_first_end = false;
  bool progress_with_two = false;
  bool progress_with_one = false;
  for (const auto& e : events) {
    if (name_of(e) == "TrackFinished") seen_first_end = true;
    if (auto* p = std::get_if<event::Progress>(&e)) {
      if (!seen_first_end) progress_with_two |= p->queued == 2;
      else progress_with_one |= p->queued == 1;
      if (seen_first_end) {
        EXPECT_EQ(p->queued, 1u);
      }
    }
  }
  EXPECT_TRUE(progress_with_two);
  EXPECT_TRUE(progress_with_one);
}

// The tracks last far longer than a busy machine can take to stop them, so the bounds below
// can be generous and still tell a stop from tracks played to their end.
TEST_F(AudioThreadTest, StopWithTwoTracksClearsTheLevelsAndFinishesBoth) {
  const auto a = tone("a.m4a", 20.0);
  const auto b = tone("b.m4a", 20.0, 880);
  start();
  play(a);
  play(b);
  next_progress();
  ASSERT_TRUE(wait_until([&] { return !all_zero(*handle_->band_levels()); }, 30s));
  const auto t0 = std::chrono::steady_clock::now();
  handle_->send(command::Stop{});
  EXPECT_TRUE(wait_until([&] { return all_zero(*handle_->band_levels()); }, 30s));
  const auto events = collect_until("Stopped");
  EXPECT_EQ(names_without_progress(events), (std::vector<std::string>{"TrackFinished", "TrackFinished", "Stopped"}));
  // Both were let go long before their twenty seconds each would have run out.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 15s);
}

TEST_F(AudioThreadTest, PlayAfterStopPlaysTheNewTrack) {
  const auto a = tone("a.m4a", 2.0);
  const auto b = tone("b.m4a", 1.2, 880);
  start();
  play(a);
  next_progress();
  handle_->send(command::Stop{});
  play(b);
  const auto events = collect_until("Stopped");
  EXPECT_EQ(names_without_progress(events), (std::vector<std::string>{"TrackFinished", "TrackFinished", "Stopped"}));
  std::chrono::nanoseconds furthest{0};
  bool after_first = false;
  for (const auto& e : events) {
    if (name_of(e) == "TrackFinished") after_first = true;
    if (auto* p = std::get_if<event::Progress>(&e); p && after_first) furthest = std::max(furthest, p->position);
  }
  EXPECT_GT(furthest, 0ms);  // the new track really played
}

TEST_F(AudioThreadTest, PauseHoldsThePositionAndResumeMovesOn) {
  const auto a = tone("a.m4a", 20.0);  // far longer than a busy machine takes to pause it
  start();
  play(a);
  next_progress();
  handle_->send(command::Pause{});
  next_progress();  // the pause may take effect a few milliseconds after this one was measured
  const auto p1 = next_progress();
  const auto p2 = next_progress();
  EXPECT_TRUE(p1.paused);
  EXPECT_TRUE(p2.paused);
  EXPECT_EQ(p1.position, p2.position);
  EXPECT_EQ(p2.queued, 1u);
  EXPECT_TRUE(all_zero(*handle_->band_levels()));
  handle_->send(command::Resume{});
  next_progress();
  const auto p3 = next_progress();
  EXPECT_FALSE(p3.paused);
  EXPECT_GT(p3.position, p2.position);
}

TEST_F(AudioThreadTest, SkipOnAnEmptyPlayerDoesNothing) {
  start();
  handle_->send(command::Skip{});
  handle_->send(command::SetVolume{1.5f});
  EXPECT_FALSE(next(700ms).has_value());
}

TEST_F(AudioThreadTest, FilesThatCannotPlayFailWithTheirReason) {
  write_file(dir_ / "notes.txt", "solo texto");
  ASSERT_TRUE(make_tone(dir_ / "v.webm", "-c:a libopus"));
  const auto good = tone("good.m4a", 0.4);
  log::Capture logs;
  start();
  for (const auto& [file, reason] : {std::pair{"missing.m4a", CANNOT_OPEN_TEXT},
                                     std::pair{"notes.txt", UNSUPPORTED_FORMAT_TEXT},
                                     std::pair{"v.webm", UNSUPPORTED_FORMAT_TEXT}}) {
    SCOPED_TRACE(file);
    const auto n = play(dir_ / file);
    auto e = next(30s);
    ASSERT_TRUE(e.has_value());
    const auto* failed = std::get_if<event::PlaybackFailed>(&*e);
    ASSERT_NE(failed, nullptr) << name_of(*e);
    EXPECT_EQ(failed->reason, reason);
    EXPECT_EQ(failed->track, n);
  }
  const auto opened = logs.find("no se pudo abrir el archivo de audio", AUDIO_THREAD_TARGET);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].level, log::Level::Debug);
  ASSERT_NE(opened[0].field("err"), nullptr);
  EXPECT_EQ(opened[0].field("err")->value, "No such file or directory");
  EXPECT_EQ(logs.find("formato de audio no soportado", AUDIO_THREAD_TARGET).size(), 2u);
  const auto warned = logs.find("no se pudo decodificar el audio", AUDIO_THREAD_TARGET);
  ASSERT_EQ(warned.size(), 3u);
  EXPECT_EQ(warned[0].level, log::Level::Warn);
  EXPECT_EQ(warned[0].field("reason")->value, CANNOT_OPEN_TEXT);
  // No TrackFinished for them, and the player still plays.
  EXPECT_FALSE(next(400ms).has_value());
  play(good);
  EXPECT_EQ(names_without_progress(collect_until("Stopped")), (std::vector<std::string>{"TrackFinished", "Stopped"}));
}

TEST_F(AudioThreadTest, ShutdownSendsNothingClearsTheLevelsAndEndsTheThread) {
  const auto a = tone("a.m4a", 20.0);  // still playing however long the levels take to show
  start();
  play(a);
  next_progress();
  const auto levels = handle_->band_levels();
  ASSERT_TRUE(wait_until([&] { return !all_zero(*levels); }, 30s));
  handle_.reset();  // sends Shutdown and joins
  EXPECT_TRUE(all_zero(*levels));
  for (;;) {
    auto e = events_.recv_for(1s);
    if (!e) {
      EXPECT_EQ(e.error(), sync::RecvError::Closed);
      break;
    }
    EXPECT_EQ(name_of(*e), "Progress");  // sent before the Shutdown was handled
  }
}

TEST_F(AudioThreadTest, NoOutputGivesOutputUnavailableAndLaterCommandsAreDropped) {
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", (dir_.path() / "no-such-folder" / "out.raw").c_str(), 1);
  log::Capture logs;
  start(false);
  auto e = next(30s);
  ASSERT_TRUE(e.has_value());
  const auto* unavailable = std::get_if<event::OutputUnavailable>(&*e);
  ASSERT_NE(unavailable, nullptr) << name_of(*e);
  EXPECT_EQ(unavailable->text, OUTPUT_UNAVAILABLE_TEXT);
  auto closed = events_.recv_for(30s);
  ASSERT_FALSE(closed.has_value());
  EXPECT_EQ(closed.error(), sync::RecvError::Closed);  // the thread has ended
  const auto warned = logs.find("no se pudo abrir el dispositivo de audio", AUDIO_THREAD_TARGET);
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_EQ(warned[0].level, log::Level::Warn);
  ASSERT_NE(warned[0].field("err"), nullptr);
  EXPECT_FALSE(warned[0].field("err")->value.empty());
  EXPECT_TRUE(all_zero(*handle_->band_levels()));

  handle_->send(command::Play{dir_ / "a.m4a"});
  const auto dropped = logs.find("orden de audio descartada: el hilo ya no está", AUDIO_THREAD_TARGET);
  ASSERT_EQ(dropped.size(), 1u);
  EXPECT_EQ(dropped[0].level, log::Level::Debug);
  EXPECT_TRUE(dropped[0].fields.empty());
  handle_.reset();  // the Shutdown fails quietly; the join returns at once
  EXPECT_EQ(logs.count("orden de audio descartada: el hilo ya no está"), 1u);
}

TEST_F(AudioThreadTest, TheThreadEndsWhenTheEngineStopsListening) {
  const auto a = tone("a.m4a", 1.0);
  log::Capture logs;
  start();
  events_.close();
  play(a);  // its first Progress cannot be delivered
  EXPECT_TRUE(wait_until(
      [&] {
        handle_->send(command::Resume{});
        return logs.contains("orden de audio descartada: el hilo ya no está");
      },
      30s));
}

// The raw floats the disk driver wrote.
std::vector<float> floats_of(const std::filesystem::path& raw) {
  const std::string bytes = quelvo::testing::read_file(raw);
  std::vector<float> out(bytes.size() / sizeof(float));
  std::memcpy(out.data(), bytes.data(), out.size() * sizeof(float));
  return out;
}

// `out` is silence, then exactly `expected` from its first sound on (no gap, no change), then
// silence.
::testing::AssertionResult holds_exactly(const std::vector<float>& out, const std::vector<float>& expected) {
  const auto first = [](const std::vector<float>& v) {
    return static_cast<std::size_t>(std::find_if(v.begin(), v.end(), [](float x) { return x != 0.0f; }) - v.begin());
  };
  const std::size_t e0 = first(expected);
  const std::size_t o0 = first(out);
  if (e0 >= expected.size()) return ::testing::AssertionFailure() << "the expected samples are all silence";
  if (o0 < e0 || o0 >= out.size()) return ::testing::AssertionFailure() << "no sound where expected; first sound at " << o0;
  const std::size_t offset = o0 - e0;
  if (offset % 2 != 0) return ::testing::AssertionFailure() << "a frame was split at " << offset;
  if (out.size() < offset + expected.size())
    return ::testing::AssertionFailure() << "output too short: " << out.size() << " < " << offset + expected.size();
  for (std::size_t i = 0; i < expected.size(); ++i)
    if (out[offset + i] != expected[i])
      return ::testing::AssertionFailure() << "sample " << i << ": " << out[offset + i] << " != " << expected[i];
  for (std::size_t i = offset + expected.size(); i < out.size(); ++i)
    if (out[i] != 0.0f) return ::testing::AssertionFailure() << "sound after the end at sample " << i;
  return ::testing::AssertionSuccess();
}

// Whether this process holds `path` open.
bool holds_open(const std::filesystem::path& path) {
  std::error_code ec;
  const auto target = std::filesystem::weakly_canonical(path, ec);
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    std::error_code link_ec;
    if (std::filesystem::read_symlink(fd.path(), link_ec) == target) return true;
  }
  return false;
}

// Whether the device lets go of its file within `within` (SDL's disk driver closes it with the
// device), and the file then keeps its size for a whole second. Waiting for the close, not for
// a pause in the writes: a device starved on a busy machine pauses too.
bool comes_to_rest(const std::filesystem::path& raw, std::chrono::milliseconds within) {
  const auto size = [&] {
    std::error_code ec;
    const auto n = std::filesystem::file_size(raw, ec);
    return ec ? std::uintmax_t{0} : n;
  };
  if (!wait_until([&] { return !holds_open(raw); }, within)) return false;
  const auto rested = size();
  std::this_thread::sleep_for(1s);
  return size() == rested;
}

// What reaches the device: SDL's disk driver writes every buffer the callback fills.
TEST_F(AudioThreadTest, TheOutputGetsTheDecodedSamplesTimesTheVolumeWithoutAGap) {
  const auto a = tone("a.m4a", 0.5, 440);
  const auto b = tone("b.mp3", 0.5, 660, "-ac 2 -c:a libmp3lame");
  const auto da = decode_all(a);
  const auto db = decode_all(b);
  ASSERT_EQ(da.rate, 48000u);
  ASSERT_EQ(db.rate, 48000u);
  ASSERT_EQ(da.channels, 2u);
  ASSERT_EQ(db.channels, 2u);
  // The volume is clamped to 0.0..=1.0.
  for (const auto& [asked, applied] : {std::pair{0.5f, 0.5f}, std::pair{1.5f, 1.0f}, std::pair{-0.2f, 0.0f}}) {
    SCOPED_TRACE(asked);
    const auto raw = dir_ / "out.raw";
    start_on_disk(raw);
    handle_->send(command::SetVolume{asked});
    play(a);
    play(b);
    EXPECT_EQ(names_without_progress(collect_until("Stopped")),
              (std::vector<std::string>{"TrackFinished", "TrackFinished", "Stopped"}));
    handle_.reset();

    const auto out = floats_of(raw);
    ASSERT_GT(out.size(), da.samples.size() + db.samples.size());
    if (applied == 0.0f) {
      EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float x) { return x == 0.0f; }));
      continue;
    }
    std::vector<float> expected;
    for (float x : da.samples) expected.push_back(x * applied);
    for (float x : db.samples) expected.push_back(x * applied);
    EXPECT_TRUE(holds_exactly(out, expected));
  }
}

// An empty player costs nothing: the device is closed, so the disk driver writes nothing. It
// opens again for the next Play (the driver then starts its file anew), still without a gap
// between two tracks.
TEST_F(AudioThreadTest, TheDeviceRestsWhileThePlayerHoldsNothing) {
  const auto a = tone("a.m4a", 0.5, 440);
  const auto b = tone("b.mp3", 0.5, 660, "-ac 2 -c:a libmp3lame");
  std::vector<float> ab = decode_all(a).samples;
  const auto db = decode_all(b).samples;
  ab.insert(ab.end(), db.begin(), db.end());
  const auto raw = dir_ / "out.raw";
  start_on_disk(raw);
  EXPECT_TRUE(comes_to_rest(raw, 30s)) << "the idle device keeps writing";

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    play(a);
    play(b);
    EXPECT_EQ(names_without_progress(collect_until("Stopped")),
              (std::vector<std::string>{"TrackFinished", "TrackFinished", "Stopped"}));
    EXPECT_TRUE(comes_to_rest(raw, 30s)) << "the device keeps writing after the last track";
    EXPECT_TRUE(holds_exactly(floats_of(raw), ab));
  }
}

// The device, closed while the player held nothing, does not open again for the next track at
// once: the engine is told once, the track waits without moving, and once the device opens the
// track plays in full, by itself.
TEST_F(AudioThreadTest, ADeviceThatWillNotReopenIsReportedAndTheTrackPlaysOnceItOpens) {
  const auto a = tone("a.m4a", 0.5);
  const auto expected = decode_all(a).samples;
  const auto raw = dir_ / "out.raw";
  quelvo::testing::FailingDevice device;
  start_on_disk(raw, device.opener());
  log::Capture logs;
  device.fail_next(3);
  const int opened_before = device.attempts();
  const auto n = play(a);
  const auto events = collect_until("Stopped");
  EXPECT_EQ(names_without_progress(events),
            (std::vector<std::string>{"OutputUnavailable", "OutputReady", "TrackFinished", "Stopped"}));
  bool ready = false;
  for (const auto& e : events) {
    if (const auto* u = std::get_if<event::OutputUnavailable>(&e)) {
      EXPECT_EQ(u->text, OUTPUT_UNAVAILABLE_TEXT);
    } else if (const auto* f = std::get_if<event::TrackFinished>(&e)) {
      EXPECT_EQ(f->track, n);
    } else if (const auto* p = std::get_if<event::Progress>(&e); p && !ready) {
      EXPECT_EQ(p->position, 0ns);
    }
    ready |= name_of(e) == "OutputReady";
  }
  // Tried at each wake-up until it opened; said once.
  EXPECT_EQ(device.attempts() - opened_before, 4);
  const auto warned = logs.find("no se pudo abrir el dispositivo de audio", AUDIO_THREAD_TARGET);
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_EQ(warned[0].field("err")->value, "el dispositivo está ocupado");
  handle_.reset();
  EXPECT_TRUE(holds_exactly(floats_of(raw), expected));
}

}  // namespace
}  // namespace quelvo::player
