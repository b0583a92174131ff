/*
 * Tests the user-facing text of each ResolveError. The first test relies on the kinds being
 * numbered in the order of its table, from 0 to 15, and requires text() and fmt formatting to give
 * the same string. cache_failure turns a system error into CacheUnwritable, with a message naming
 * the folder, for no space, quota, permission and read-only errors. Any other error becomes the
 * plain Io error with the same code.
 */
#include "resolver/resolve_error.hpp"

#include <gtest/gtest.h>

#include <cerrno>

#include <utility>
#include <vector>

namespace quelvo::resolver {
namespace {

using K = ResolveErrorKind;

TEST(ResolveError, EachValueHasItsText) {
  const std::vector<std::pair<ResolveError, std::string>> cases = {
      {ResolveError::of(K::YtdlpMissing),
       "no se encontró yt-dlp. Instálalo desde https://github.com/yt-dlp/yt-dlp y, si lo pusiste en una carpeta "
       "suelta, indica la ruta en Ajustes"},
      {ResolveError::of(K::NotResponding), "yt-dlp no respondió. Revisa que el archivo no esté dañado o bloqueado"},
      {ResolveError::of(K::SearchTimeout), "la búsqueda tardó demasiado. Revisa tu conexión a internet."},
      {ResolveError::of(K::DownloadTimeout),
       "esa canción tardó demasiado en bajar. Si estás transmitiendo, la PC o la subida pueden estar al límite"},
      {ResolveError::of(K::NoResults), "no se encontró ninguna canción con esa búsqueda"},
      {ResolveError::of(K::IsLive), "eso es una transmisión en vivo, no una canción"},
      {ResolveError::of(K::NoAudio), "ese video no tiene audio que se pueda reproducir"},
      {ResolveError::of(K::UnknownDuration), "no se pudo saber cuánto dura esa canción"},
      {ResolveError::too_long(601, 600), "esa canción dura 601 s y el máximo es 600 s"},
      {ResolveError::too_big(61, 60), "esa canción pesa 61 MB y el máximo es 60 MB"},
      {ResolveError::exceeded_max_filesize(60), "esa canción pesa más de 60 MB, así que no se descargó"},
      {ResolveError::of(K::YtdlpFailed), "yt-dlp no pudo con esa canción"},
      {ResolveError::of(K::BadOutput), "no se entendió la respuesta de yt-dlp"},
      {ResolveError::of(K::NoFile), "la descarga terminó sin dejar el archivo de audio"},
      // The system error is kept but never shown.
      {ResolveError::io_error(std::make_error_code(std::errc::permission_denied)),
       "no se pudo usar la carpeta de audio temporal"},
      {ResolveError::cache_failure(std::make_error_code(std::errc::no_space_on_device), "/home/ana/.local/share/quelvo/cache"),
       "no queda espacio en el disco de la carpeta de audio temporal (/home/ana/.local/share/quelvo/cache). Libera "
       "espacio para que se puedan bajar canciones"},
  };
  // Together with the index check below, this ties row i to the kind whose value is i, so
  // reordering either the kinds or the rows fails here.
  ASSERT_EQ(cases.size(), 16u);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(static_cast<std::size_t>(cases[i].first.kind), i);
    EXPECT_EQ(cases[i].first.text(), cases[i].second) << kind_name(cases[i].first.kind);
    // Formatting through fmt must give exactly the text that text() gives.
    EXPECT_EQ(fmt::format("{}", cases[i].first), cases[i].second);
  }
}

// A failure to use the cache folder is told as the folder's (its disk full, a write denied, a
// read-only disk), naming it; any other system error stays the fixed text of Io.
TEST(ResolveError, TheCacheFolderSFailuresAreToldAsItsOwn) {
  const std::string folder = "/srv/audio/quelvo cache";
  // EDQUOT counts as no space, like ENOSPC, and EACCES in the system category reads like the
  // generic permission_denied. The last two codes fall outside these groups and must come back as
  // Io.
  const struct {
    std::error_code ec;
    std::string text;  // empty: Io
  } cases[] = {
      {std::make_error_code(std::errc::no_space_on_device),
       "no queda espacio en el disco de la carpeta de audio temporal (/srv/audio/quelvo cache). Libera espacio para "
       "que se puedan bajar canciones"},
      {std::error_code(EDQUOT, std::generic_category()),
       "no queda espacio en el disco de la carpeta de audio temporal (/srv/audio/quelvo cache). Libera espacio para "
       "que se puedan bajar canciones"},
      {std::error_code(EACCES, std::system_category()),
       "Quelvo no tiene permiso para escribir en la carpeta de audio temporal (/srv/audio/quelvo cache)"},
      {std::make_error_code(std::errc::operation_not_permitted),
       "Quelvo no tiene permiso para escribir en la carpeta de audio temporal (/srv/audio/quelvo cache)"},
      {std::make_error_code(std::errc::read_only_file_system),
       "la carpeta de audio temporal (/srv/audio/quelvo cache) está en un disco de solo lectura"},
      {std::make_error_code(std::errc::not_a_directory), ""},
      {std::make_error_code(std::errc::too_many_files_open), ""},
  };
  for (const auto& c : cases) {
    // The folder path contains a space, and it appears in the text exactly as given.
    const ResolveError e = ResolveError::cache_failure(c.ec, folder);
    if (c.text.empty()) {
      // Comparing equal to io_error of the same code shows that the code is kept even though it is
      // never shown.
      EXPECT_EQ(e, ResolveError::io_error(c.ec)) << c.ec.message();
    } else {
      EXPECT_EQ(e.kind, K::CacheUnwritable) << c.ec.message();
      EXPECT_EQ(e.text(), c.text) << c.ec.message();
      // kind_name gives the kind's name as text.
      EXPECT_EQ(kind_name(e.kind), "CacheUnwritable");
    }
  }
}

TEST(ResolveError, LargeNumbersArePrintedWithoutSeparators) {
  // The largest uint64 is printed with all of its digits and no grouping.
  EXPECT_EQ(ResolveError::too_long(18446744073709551615u, 1000000).text(),
            "esa canción dura 18446744073709551615 s y el máximo es 1000000 s");
}

}  // namespace
}  // namespace quelvo::resolver
