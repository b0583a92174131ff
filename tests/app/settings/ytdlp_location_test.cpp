// Where the settings panel says yt-dlp comes from, with everything it shows of it: hint,
// tooltip, status line and the folder the file dialog opens in.
#include "ui/settings/ytdlp_location.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "support/temp_dir.hpp"

namespace quelvo::ui {
namespace {

using Kind = YtdlpLocation::Kind;

// PATH set for the scope of one test.
class ScopedPath {
 public:
  // Saves PATH, if set, before overwriting it with `value`; the third argument 1 makes setenv
  // replace a value that is already there.
  explicit ScopedPath(const std::string& value) {
    if (const char* p = std::getenv("PATH")) old_ = p;
    ::setenv("PATH", value.c_str(), 1);
  }
  // Puts the saved PATH back, so each later test starts from the PATH it had before this one.
  ~ScopedPath() { ::setenv("PATH", old_.c_str(), 1); }

 private:
  std::string old_;
};

// Non-blank text is a manual choice: both ends are trimmed, the file need not exist, the hint is
// empty and the tooltip is the path itself.
TEST(YtdlpLocation, ATextThatIsNotBlankIsManualTrimmedWithoutLookingAtTheDisk) {
  const auto l = detect_ytdlp("  /no/such/yt-dlp \t");
  EXPECT_EQ(l.location.kind, Kind::Manual);
  EXPECT_EQ(l.location.path, "/no/such/yt-dlp");
  EXPECT_EQ(l.status_line, "Ruta elegida a mano · manda sobre la detección");
  EXPECT_EQ(l.hint, "");
  EXPECT_EQ(l.tooltip, "/no/such/yt-dlp");
  EXPECT_EQ(l.browse_from, std::filesystem::path("/no/such"));
  // U+3000 IDEOGRAPHIC SPACE is white space too.
  EXPECT_EQ(detect_ytdlp("\xE3\x80\x80/x/yt-dlp\xE3\x80\x80").location.path, "/x/yt-dlp");
}

// Blank text falls back to a search of PATH: a folder holding yt-dlp gives OnPath with that file,
// and a PATH made of one empty folder gives NotFound.
TEST(YtdlpLocation, ABlankTextFindsThePathOrNothing) {
  testing::TempDir bin;
  testing::write_file(bin / "yt-dlp", "#!/bin/sh\n");
  // owner_all gives the owner read, write and execute, so the script is an executable file inside
  // the PATH folder.
  std::filesystem::permissions(bin / "yt-dlp", std::filesystem::perms::owner_all);
  {
    ScopedPath p(bin.path().string());
    const auto l = detect_ytdlp("   ");
    EXPECT_EQ(l.location.kind, Kind::OnPath);
    EXPECT_EQ(l.location.path, bin / "yt-dlp");
    EXPECT_EQ(l.hint, (bin / "yt-dlp").string());
    EXPECT_EQ(l.tooltip, (bin / "yt-dlp").string());
    EXPECT_EQ(l.status_line, "Encontrada en el PATH del sistema");
    EXPECT_EQ(l.browse_from, bin.path());
  }
  {
    testing::TempDir empty;
    ScopedPath p(empty.path().string());
    const auto l = detect_ytdlp("");
    EXPECT_EQ(l.location.kind, Kind::NotFound);
    EXPECT_EQ(l.hint, "no se encontró: escribe la ruta o pulsa Examinar");
    EXPECT_FALSE(l.tooltip.has_value());
    EXPECT_EQ(l.status_line, "No está en el PATH ni viene con esta copia de Quelvo");
    EXPECT_FALSE(l.browse_from.has_value());
  }
  // Detection alone is not used for Included here; describe_ytdlp builds the texts straight from a
  // location it is given.
  EXPECT_EQ(describe_ytdlp({Kind::Included, "/opt/q/yt-dlp/yt-dlp"}).status_line,
            "Incluida con Quelvo · se detecta sola");
}

// The dialog opens in the path's parent: " /opt/tools/yt-dlp " is trimmed first and gives
// "/opt/tools"; a bare name and "/" have no parent folder.
TEST(YtdlpLocation, TheDialogStartsInThePathsFolderUnlessItHasNone) {
  EXPECT_EQ(detect_ytdlp(" /opt/tools/yt-dlp ").browse_from, std::filesystem::path("/opt/tools"));
  EXPECT_FALSE(detect_ytdlp("yt-dlp").browse_from.has_value());  // a bare file name
  EXPECT_FALSE(detect_ytdlp("/").browse_from.has_value());       // a root
  EXPECT_EQ(describe_ytdlp({Kind::OnPath, "/usr/bin/yt-dlp"}).browse_from, std::filesystem::path("/usr/bin"));
}

// 0xFF can never appear in UTF-8, so display_path puts U+FFFD there, encoded as EF BF BD, and the
// tooltip shows that same text.
TEST(YtdlpLocation, DisplayTextReplacesWhatIsNotUtf8) {
  EXPECT_EQ(display_path(std::filesystem::path("/a/\xFF" "b")), "/a/\xEF\xBF\xBD" "b");
  EXPECT_EQ(detect_ytdlp("/a/\xFF" "b").tooltip, "/a/\xEF\xBF\xBD" "b");
}

}  // namespace
}  // namespace quelvo::ui
