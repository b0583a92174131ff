#include "resolver/resolve_error.hpp"

#include <gtest/gtest.h>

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
  };
  ASSERT_EQ(cases.size(), 15u);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(static_cast<std::size_t>(cases[i].first.kind), i);
    EXPECT_EQ(cases[i].first.text(), cases[i].second) << kind_name(cases[i].first.kind);
    EXPECT_EQ(fmt::format("{}", cases[i].first), cases[i].second);
  }
}

TEST(ResolveError, LargeNumbersArePrintedWithoutSeparators) {
  EXPECT_EQ(ResolveError::too_long(18446744073709551615u, 1000000).text(),
            "esa canción dura 18446744073709551615 s y el máximo es 1000000 s");
}

}  // namespace
}  // namespace quelvo::resolver
