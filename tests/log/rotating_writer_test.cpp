/*
 * Tests RotatingLogWriter, which appends lines to name.ext in a folder it creates. Once that file
 * has reached the size limit, the next write first rotates it into numbered files name.N.ext.
 * Because rotation comes before a write and never during one, a line is never split, and only
 * three files are kept, the oldest content dropped. Opening a writer also removes files named
 * after it with a dated middle part.
 */
#include "log/rotating_writer.hpp"

#include <gtest/gtest.h>

#include <set>

#include "support/temp_dir.hpp"

namespace quelvo::log {
namespace {

namespace fs = std::filesystem;
using quelvo::testing::names_in;
using quelvo::testing::read_file;
using quelvo::testing::TempDir;
using quelvo::testing::write_file;

// EXPECT rather than ASSERT, as gtest's ASSERT cannot return a value from a helper; a failure is
// reported and nullptr returned for the caller to check.
std::unique_ptr<RotatingLogWriter> open(const fs::path& dir, std::uint64_t max_bytes = LOG_MAX_BYTES) {
  auto w = RotatingLogWriter::create(dir, "quelvo", "log", max_bytes, LOG_KEEP);
  EXPECT_TRUE(w) << (w ? "" : w.error().message());
  return w ? std::move(*w) : nullptr;
}

TEST(RotatingLogWriter, FileNamesAndCreatedFolder) {
  TempDir tmp;
  auto w = open(tmp / "a/b/logs");
  ASSERT_TRUE(w);
  EXPECT_EQ(w->file_path(0), tmp / "a/b/logs/quelvo.log");
  // The live file has no number; for n above 0, file_path puts n between name and extension.
  EXPECT_EQ(w->file_path(2), tmp / "a/b/logs/quelvo.2.log");
  ASSERT_TRUE(w->write_all("uno\n"));
  EXPECT_EQ(read_file(tmp / "a/b/logs/quelvo.log"), "uno\n");
}

TEST(RotatingLogWriter, ExistingFileAtTheLimitRotatesBeforeTheFirstLineSmallerIsAppended) {
  TempDir tmp;
  // A file already at the limit: written() starts from its size, so the first new line rotates it
  // out before being written.
  const std::string full(LOG_MAX_BYTES, 'x');
  write_file(tmp / "big/quelvo.log", full);
  write_file(tmp / "small/quelvo.log", "viejo\n");
  auto big = open(tmp / "big");
  auto small = open(tmp / "small");
  ASSERT_TRUE(big && small);
  EXPECT_EQ(big->written(), LOG_MAX_BYTES);
  ASSERT_TRUE(big->write_all("nueva\n"));
  ASSERT_TRUE(small->write_all("nueva\n"));
  EXPECT_EQ(read_file(tmp / "big/quelvo.log"), "nueva\n");
  EXPECT_EQ(read_file(tmp / "big/quelvo.1.log"), full);
  EXPECT_EQ(read_file(tmp / "small/quelvo.log"), "viejo\nnueva\n");
  EXPECT_FALSE(fs::exists(tmp / "small/quelvo.1.log"));
}

TEST(RotatingLogWriter, NeverMoreThanThreeFilesOldestContentGoes) {
  TempDir tmp;
  auto w = open(tmp.path(), 4);  // every line of 5 bytes fills a file
  ASSERT_TRUE(w);
  // With a limit of 4, each 5-byte line fills a file, so each following write rotates; after four
  // lines aaaa has moved past .2 and is gone.
  for (const char* line : {"aaaa\n", "bbbb\n", "cccc\n", "dddd\n"}) ASSERT_TRUE(w->write_all(line));
  EXPECT_EQ(names_in(tmp.path()), (std::set<std::string>{"quelvo.log", "quelvo.1.log", "quelvo.2.log"}));
  EXPECT_EQ(read_file(tmp / "quelvo.log"), "dddd\n");
  EXPECT_EQ(read_file(tmp / "quelvo.1.log"), "cccc\n");
  EXPECT_EQ(read_file(tmp / "quelvo.2.log"), "bbbb\n");
}

TEST(RotatingLogWriter, LineThatCrossesTheLimitStaysWholeInTheOldFile) {
  TempDir tmp;
  // Ten bytes short of the limit, the 41-byte line is still written whole, ending 31 bytes over,
  // and only the next write rotates.
  write_file(tmp / "quelvo.log", std::string(LOG_MAX_BYTES - 10, 'x'));
  auto w = open(tmp.path());
  ASSERT_TRUE(w);
  const std::string crossing = std::string(40, 'c') + "\n";
  ASSERT_TRUE(w->write_all(crossing));
  EXPECT_EQ(fs::file_size(tmp / "quelvo.log"), LOG_MAX_BYTES + 31);
  EXPECT_FALSE(fs::exists(tmp / "quelvo.1.log"));
  ASSERT_TRUE(w->write_all("siguiente\n"));
  EXPECT_EQ(read_file(tmp / "quelvo.log"), "siguiente\n");
  EXPECT_TRUE(read_file(tmp / "quelvo.1.log").ends_with(crossing));
}

TEST(RotatingLogWriter, FailedRotationLosesTheLineAndIsRetriedByTheNext) {
  TempDir tmp;
  auto w = open(tmp.path(), 4);
  ASSERT_TRUE(w);
  ASSERT_TRUE(w->write_all("aaaa\n"));
  // A folder where the oldest rotated file goes blocks the rotation.
  write_file(tmp / "quelvo.2.log/blocker", "x");  // a non-empty folder cannot be deleted
  // The failed rotation drops this line and leaves the writer closed.
  EXPECT_FALSE(w->write_all("perdida\n"));
  EXPECT_FALSE(w->is_open());
  fs::remove_all(tmp / "quelvo.2.log");
  // Once the folder is gone the next write retries the rotation: aaaa moves to .1 and bbbb starts
  // a fresh file.
  ASSERT_TRUE(w->write_all("bbbb\n"));
  EXPECT_EQ(read_file(tmp / "quelvo.log"), "bbbb\n");
  EXPECT_EQ(read_file(tmp / "quelvo.1.log"), "aaaa\n");
}

TEST(RotatingLogWriter, CreationErrorIsTheSystemError) {
  TempDir tmp;
  write_file(tmp / "file", "x");
  auto w = RotatingLogWriter::create(tmp / "file/logs", "quelvo", "log", LOG_MAX_BYTES, LOG_KEEP);
  ASSERT_FALSE(w);
  // The error is the system's error code, comparable to std::errc: a regular file inside the path
  // gives not_a_directory.
  EXPECT_EQ(w.error(), std::errc::not_a_directory);
  EXPECT_EQ(make_error_code(LogFileError::Closed).message(), "el archivo de log está cerrado");
}

TEST(RotatingLogWriter, PrunesOnlyOldDailyFiles) {
  TempDir tmp;
  // Only names of the exact form name.YYYY-MM-DD.ext are pruned; wrong case, unpadded dates, other
  // separators, extra suffixes and another base name all stay.
  const std::set<std::string> kept{"quelvo.log",        "quelvo.1.log",     "quelvo.2.log",
                                    "quelvo.2025-3-1.log", "Quelvo.2025-03-01.log", "quelvo.2025-03-01.LOG",
                                    "quelvo.2025-03-01.log.bak", "quelvo.2025_03_01.log", "otro.2025-03-01.log"};
  for (const auto& name : kept) write_file(tmp / name, "x\n");
  // Both of these dated regular files are removed on open.
  write_file(tmp / "quelvo.2025-03-01.log", "old\n");
  write_file(tmp / "quelvo.1999-12-31.log", "old\n");
  fs::create_directory(tmp / "quelvo.2025-03-02.log");  // a folder of that name stays
  write_file(tmp / "target.txt", "x\n");
  // A link with a dated name is removed itself, and the file it points to is left.
  fs::create_symlink(tmp / "target.txt", tmp / "quelvo.2000-01-01.log");
  auto w = open(tmp.path());
  ASSERT_TRUE(w);
  auto expected = kept;
  expected.insert("quelvo.2025-03-02.log");
  expected.insert("target.txt");  // the link to it went, as it names a regular file
  EXPECT_EQ(names_in(tmp.path()), expected);
}

}  // namespace
}  // namespace quelvo::log
