/*
 * Turns system errors into cache-folder errors and gives each ResolveError kind its Spanish
 * message for users and its enumerator's name. cache_failure sorts an error code into one of three
 * causes (full disk, denied write, read-only disk). Any other code becomes a plain Io error.
 * text() reads the fields that the factories fill (secs, max_secs, mb, max_mb, io, folder) for the
 * kinds that carry them. Both switches end in a fallback return, reached only by a value outside
 * the enumerators.
 */
#include "resolver/resolve_error.hpp"

#include <cerrno>

#include <fmt/format.h>

namespace quelvo::resolver {

ResolveError ResolveError::cache_failure(std::error_code ec, std::string folder) {
  // The portable condition is compared rather than the raw code, so that system-category codes
  // from the platform match the generic errc values below.
  const std::error_condition c = ec.default_error_condition();
  std::errc cause{};
  // A filled quota (EDQUOT) is reported as a full disk, and EPERM below as a denied write. This
  // leaves text() only three cases to tell apart.
  if (c == std::errc::no_space_on_device || c == std::error_condition(EDQUOT, std::generic_category()))
    cause = std::errc::no_space_on_device;
  else if (c == std::errc::permission_denied || c == std::errc::operation_not_permitted)
    cause = std::errc::permission_denied;
  else if (c == std::errc::read_only_file_system)
    cause = std::errc::read_only_file_system;
  else
    return io_error(ec);
  ResolveError e = of(ResolveErrorKind::CacheUnwritable);
  // io keeps the sorted cause, not the original code. text() chooses its message by comparing io
  // with exactly these three values.
  e.io = std::make_error_code(cause);
  e.folder = std::move(folder);
  return e;
}

std::string ResolveError::text() const {
  switch (kind) {
    case ResolveErrorKind::YtdlpMissing:
      return fmt::format(
          "no se encontró yt-dlp. Instálalo desde {} y, si lo pusiste en una carpeta suelta, indica la ruta en Ajustes",
          YTDLP_PROJECT_URL);
    case ResolveErrorKind::NotResponding:
      return "yt-dlp no respondió. Revisa que el archivo no esté dañado o bloqueado";
    case ResolveErrorKind::SearchTimeout:
      return "la búsqueda tardó demasiado. Revisa tu conexión a internet.";
    case ResolveErrorKind::DownloadTimeout:
      return "esa canción tardó demasiado en bajar. Si estás transmitiendo, la PC o la subida pueden estar al límite";
    case ResolveErrorKind::NoResults:
      return "no se encontró ninguna canción con esa búsqueda";
    case ResolveErrorKind::IsLive:
      return "eso es una transmisión en vivo, no una canción";
    case ResolveErrorKind::NoAudio:
      return "ese video no tiene audio que se pueda reproducir";
    case ResolveErrorKind::UnknownDuration:
      return "no se pudo saber cuánto dura esa canción";
    case ResolveErrorKind::TooLong:
      return fmt::format("esa canción dura {} s y el máximo es {} s", secs, max_secs);
    case ResolveErrorKind::TooBig:
      // mb is whatever the factory was given. check_held_track passes the size shifted right by
      // 20, so 70,000,000 bytes shows as 66 MB, rounded down.
      return fmt::format("esa canción pesa {} MB y el máximo es {} MB", mb, max_mb);
    case ResolveErrorKind::ExceededMaxFilesize:
      return fmt::format("esa canción pesa más de {} MB, así que no se descargó", max_mb);
    case ResolveErrorKind::YtdlpFailed:
      return "yt-dlp no pudo con esa canción";
    case ResolveErrorKind::BadOutput:
      return "no se entendió la respuesta de yt-dlp";
    case ResolveErrorKind::NoFile:
      return "la descarga terminó sin dejar el archivo de audio";
    case ResolveErrorKind::Io:
      return "no se pudo usar la carpeta de audio temporal";
    case ResolveErrorKind::CacheUnwritable:
      if (io == std::errc::no_space_on_device)
        return fmt::format(
            "no queda espacio en el disco de la carpeta de audio temporal ({}). Libera espacio para que se puedan "
            "bajar canciones",
            folder);
      if (io == std::errc::read_only_file_system)
        return fmt::format("la carpeta de audio temporal ({}) está en un disco de solo lectura", folder);
      // Reached for permission_denied, and for any other io value that a CacheUnwritable error
      // might carry.
      return fmt::format("Quelvo no tiene permiso para escribir en la carpeta de audio temporal ({})", folder);
  }
  // Only a kind outside the enumerators gets here; it shows the same text as YtdlpFailed.
  return "yt-dlp no pudo con esa canción";
}

std::string_view kind_name(ResolveErrorKind kind) noexcept {
  switch (kind) {
    case ResolveErrorKind::YtdlpMissing: return "YtdlpMissing";
    case ResolveErrorKind::NotResponding: return "NotResponding";
    case ResolveErrorKind::SearchTimeout: return "SearchTimeout";
    case ResolveErrorKind::DownloadTimeout: return "DownloadTimeout";
    case ResolveErrorKind::NoResults: return "NoResults";
    case ResolveErrorKind::IsLive: return "IsLive";
    case ResolveErrorKind::NoAudio: return "NoAudio";
    case ResolveErrorKind::UnknownDuration: return "UnknownDuration";
    case ResolveErrorKind::TooLong: return "TooLong";
    case ResolveErrorKind::TooBig: return "TooBig";
    case ResolveErrorKind::ExceededMaxFilesize: return "ExceededMaxFilesize";
    case ResolveErrorKind::YtdlpFailed: return "YtdlpFailed";
    case ResolveErrorKind::BadOutput: return "BadOutput";
    case ResolveErrorKind::NoFile: return "NoFile";
    case ResolveErrorKind::Io: return "Io";
    case ResolveErrorKind::CacheUnwritable: return "CacheUnwritable";
  }
  // Same fallback for a value outside the enumerators.
  return "?";
}

}  // namespace quelvo::resolver
