// Where the settings panel says yt-dlp comes from, and where the file dialog opens.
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
  explicit ScopedPath(const std::string& value) {
    if (const char* p = std::getenv("PATH")) old_ = p;
    ::setenv("PATH", value.c_str(), 1);
  }
  ~ScopedPath() { ::setenv("PATH", old_.c_str(), 1); }

 private:
  std::string old_;
};

TEST(YtdlpLocation, ATextThatIsNotBlankIsManualTrimmedWithoutLookingAtTheDisk) {
  const auto l = detect_ytdlp_location("  /no/such/yt-dlp \t");
  EXPECT_EQ(l.kind, Kind::Manual);
  EXPECT_EQ(l.path, "/no/such/yt-dlp");
  EXPECT_EQ(ytdlp_status_line(kind_of(l)), "Ruta elegida a mano · manda sobre la detección");
  EXPECT_EQ(ytdlp_hint(l), "");
  EXPECT_EQ(ytdlp_tooltip(l), "/no/such/yt-dlp");
  // U+3000 IDEOGRAPHIC SPACE is white space too.
  EXPECT_EQ(detect_ytdlp_location("\xE3\x80\x80/x/yt-dlp\xE3\x80\x80").path, "/x/yt-dlp");
}

TEST(YtdlpLocation, ABlankTextFindsThePathOrNothing) {
  testing::TempDir bin;
  testing::write_file(bin / "yt-dlp", "#!/bin/sh\n");
  std::filesystem::permissions(bin / "yt-dlp", std::filesystem::perms::owner_all);
  {
    ScopedPath p(bin.path().string());
    const auto l = detect_ytdlp_location("   ");
    EXPECT_EQ(l.kind, Kind::OnPath);
    EXPECT_EQ(l.path, bin / "yt-dlp");
    EXPECT_EQ(ytdlp_hint(l), (bin / "yt-dlp").string());
    EXPECT_EQ(ytdlp_status_line(kind_of(l)), "Encontrada en el PATH del sistema");
  }
  {
    testing::TempDir empty;
    ScopedPath p(empty.path().string());
    const auto l = detect_ytdlp_location("");
    EXPECT_EQ(l.kind, Kind::NotFound);
    EXPECT_EQ(ytdlp_hint(l), "no se encontró: escribe la ruta o pulsa Examinar");
    EXPECT_FALSE(ytdlp_tooltip(l).has_value());
    EXPECT_EQ(ytdlp_status_line(kind_of(l)), "No está en el PATH ni viene con esta copia de Quelvo");
  }
  EXPECT_EQ(ytdlp_status_line(LocationKind::Included), "Incluida con Quelvo · se detecta sola");
}

TEST(YtdlpLocation, BrowseStartFolder) {
  const YtdlpLocation none{Kind::NotFound, {}};
  const YtdlpLocation on_path{Kind::OnPath, "/usr/bin/yt-dlp"};
  EXPECT_EQ(browse_start_folder(" /opt/tools/yt-dlp ", none), std::filesystem::path("/opt/tools"));
  EXPECT_FALSE(browse_start_folder("yt-dlp", on_path).has_value());  // a bare file name
  EXPECT_FALSE(browse_start_folder("/", on_path).has_value());       // a root
  EXPECT_EQ(browse_start_folder("", on_path), std::filesystem::path("/usr/bin"));
  EXPECT_FALSE(browse_start_folder("  ", none).has_value());
}

TEST(YtdlpLocation, DisplayTextReplacesWhatIsNotUtf8) {
  EXPECT_EQ(display_path(std::filesystem::path("/a/\xFF" "b")), "/a/\xEF\xBF\xBD" "b");
}

}  // namespace
}  // namespace quelvo::ui
