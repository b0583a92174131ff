# An apt of its own for fetching from Debian's mirror: its configuration file (APT_CONFIG), its
# sources, lists, cache and state, all in one folder. Nothing of the system's apt is read or
# touched (no apt.conf, apt.conf.d, sources, preferences, keys or hooks of its own), but for the
# mirror that the system's sources name; what is trusted is Debian's archive keyring alone, and
# unsigned or unauthenticated sources are refused whatever else is set. apt runs with LC_ALL=C,
# so that its messages are the ones told apart below.
#
#   private_apt_setup DIR TYPES SUITES COMPONENTS [ETC]
#       DIR         the folder (made when missing; its lists and cache are kept between runs)
#       TYPES       "deb", "deb-src" or "deb deb-src"
#       SUITES      e.g. "trixie-backports"
#       COMPONENTS  e.g. "main"
#       ETC         the folder read in place of /etc for the system's apt sources and os-release
#     Sets PRIVATE_APT_CONF (the configuration file), PRIVATE_APT_MIRROR and
#     PRIVATE_APT_SUITES; on failure sets PRIVATE_APT_ERROR to why (Spanish) and returns 1.
#   private_apt LIMIT ARGS...
#       apt-get ARGS under that configuration, ended after LIMIT seconds (status 124 then).
#   private_apt_update LIMIT LOG
#       apt-get update into LOG; when the mirror's signed index cannot be had (a signature that
#       does not hold, indexes that are not the ones it names, no answer, no network), sets
#       PRIVATE_APT_ERROR to why (Spanish) and returns 1.
#
# For the tests: the file QUELVO_SETUP_APT_CONF names is added to the configuration (before the
# trust settings, which it cannot loosen).
. "$(dirname "${BASH_SOURCE[0]}")/debian-mirror.sh"

PRIVATE_APT_KEYRING=/usr/share/keyrings/debian-archive-keyring.gpg

private_apt_setup() {
  local dir=$1 types=$2 suites=$3 components=$4 etc=${5:-/etc}
  PRIVATE_APT_MIRROR=$(debian_mirror "$etc")
  PRIVATE_APT_SUITES=$suites
  # Only the mirror the system already uses: no other host is ever asked.
  if [ -z "$PRIVATE_APT_MIRROR" ]; then
    PRIVATE_APT_ERROR="las fuentes de apt no nombran un espejo de Debian para esta versión"
    return 1
  fi
  if [ ! -f "$PRIVATE_APT_KEYRING" ]; then
    PRIVATE_APT_ERROR="falta el llavero de Debian $PRIVATE_APT_KEYRING (paquete debian-archive-keyring)"
    return 1
  fi
  mkdir -p "$dir"/{lists/partial,cache/archives/partial,state,log} \
    "$dir"/etc/{apt.conf.d,sources.list.d,preferences.d,trusted.gpg.d} || {
    PRIVATE_APT_ERROR="no se pudo crear $dir"
    return 1
  }
  printf 'Types: %s\nURIs: %s\nSuites: %s\nComponents: %s\nSigned-By: %s\n' \
    "$types" "$PRIVATE_APT_MIRROR" "$suites" "$components" "$PRIVATE_APT_KEYRING" >"$dir/etc/debian.sources"
  : >"$dir/state/status"
  PRIVATE_APT_CONF="$dir/apt.conf"
  # apt reads APT_CONFIG first and only then Dir::Etc::parts and Dir::Etc::main: both point into
  # the private folder, which holds no such files.
  {
    cat <<CONF
Dir::Etc "$dir/etc/";
Dir::Etc::main "$dir/etc/apt.conf";
Dir::Etc::parts "$dir/etc/apt.conf.d/";
Dir::Etc::sourcelist "$dir/etc/debian.sources";
Dir::Etc::sourceparts "$dir/etc/sources.list.d/";
Dir::Etc::preferences "$dir/etc/preferences";
Dir::Etc::preferencesparts "$dir/etc/preferences.d/";
Dir::Etc::trusted "$dir/etc/trusted.gpg";
Dir::Etc::trustedparts "$dir/etc/trusted.gpg.d/";
Dir::Etc::netrc "$dir/etc/auth.conf";
Dir::Etc::netrcparts "$dir/etc/auth.conf.d/";
Dir::State "$dir/state/";
Dir::State::lists "$dir/lists/";
Dir::State::status "$dir/state/status";
Dir::Cache "$dir/cache/";
Dir::Log "$dir/log/";
APT::Sandbox::User "$(id -un)";
Debug::NoLocking "true";
APT::Get::List-Cleanup "false";
Acquire::Languages "none";
Acquire::http::Timeout "20";
Acquire::https::Timeout "20";
Acquire::Retries "1";
quiet "2";
CONF
    if [ -n "${QUELVO_SETUP_APT_CONF:-}" ]; then cat "$QUELVO_SETUP_APT_CONF"; fi
    cat <<'CONF'
Acquire::AllowInsecureRepositories "false";
Acquire::AllowWeakRepositories "false";
Acquire::AllowDowngradeToInsecureRepositories "false";
APT::Get::AllowUnauthenticated "false";
CONF
  } >"$PRIVATE_APT_CONF"
}

private_apt() {
  local limit=$1
  shift
  APT_CONFIG=$PRIVATE_APT_CONF LC_ALL=C timeout "$limit" apt-get "$@"
}

private_apt_update() {
  local limit=$1 log=$2 status
  local signature='NO_PUBKEY|BADSIG|EXPKEYSIG|REVKEYSIG|ERRSIG|signatures were invalid|signatures couldn.t be verified|is not signed|OpenPGP signature|Clearsigned file|GPG error'
  local mismatch='Hash Sum mismatch|File has unexpected size'
  local where="$PRIVATE_APT_SUITES en $PRIVATE_APT_MIRROR"
  # apt-get update ends with 0 when the mirror cannot be reached or a signature fails: its
  # warnings tell.
  private_apt "$limit" update >"$log" 2>&1
  status=$?
  if grep -qE "$signature" "$log"; then
    PRIVATE_APT_ERROR="la firma de $where no se pudo comprobar con el llavero de Debian ($PRIVATE_APT_KEYRING): $(grep -m 2 -E "$signature" "$log" | tr '\n' ' ')"
  elif grep -qE "$mismatch" "$log"; then
    PRIVATE_APT_ERROR="los índices de $where no son los que nombra su firma: $(grep -m 2 -E "$mismatch" "$log" | tr '\n' ' ')"
  elif [ "$status" = 124 ]; then
    PRIVATE_APT_ERROR="$PRIVATE_APT_MIRROR no contestó en $limit s (¿sin red?)"
  elif [ "$status" != 0 ] || grep -qE '^(E:|W: Failed to fetch|W: Some index files)' "$log"; then
    PRIVATE_APT_ERROR="no se pudo leer $where (¿sin red?): $(grep -m 2 -E '^(E|W):' "$log" | tr '\n' ' ')"
  else
    return 0
  fi
  return 1
}
