# debian_mirror [ETC]: prints the Debian mirror that the system's apt sources name for this
# release's main suite (the first such source whose trust is Debian's own archive keyring, or
# the default keys), without a trailing "/"; prints nothing when no source names one. ETC is
# the configuration folder to read (default /etc). Only the mirror is taken from the sources:
# what is trusted is always Debian's archive keyring (see fetch-ytdlp).
debian_mirror() {
  local etc=${1:-/etc} codename mirror="" f
  codename=$(. "$etc/os-release" 2>/dev/null && echo "${VERSION_CODENAME:-}")
  [ -n "$codename" ] || codename=$(. /etc/os-release 2>/dev/null && echo "${VERSION_CODENAME:-bookworm}")
  for f in "$etc"/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    # deb822 stanzas: the URIs of the first "deb" one whose Suites name this release, whose
    # Components hold main and whose Signed-By (if any) is one of Debian's archive keyrings.
    mirror=$(awk -v want="$codename" '
      function flush() {
        if (!found && uris != "" && types ~ / deb / && suites ~ (" " want " ") && comps ~ / main / &&
            (keyring == "" || keyring ~ /^\/usr\/share\/keyrings\/debian-archive-/)) { print uris; found = 1 }
        uris = ""; suites = ""; keyring = ""; types = ""; comps = ""
      }
      /^[[:space:]]*#/ { next }
      /^[[:space:]]*$/ { flush(); next }
      tolower($1) == "types:" { $1 = ""; types = $0 " " }
      tolower($1) == "uris:" { uris = $2 }
      tolower($1) == "suites:" { $1 = ""; suites = $0 " " }
      tolower($1) == "components:" { $1 = ""; comps = $0 " " }
      tolower($1) == "signed-by:" { keyring = $2 }
      END { flush() }' "$f")
    [ -n "$mirror" ] && break
  done
  if [ -z "$mirror" ] && [ -f "$etc/apt/sources.list" ]; then
    # One-line form: deb [options] URI suite components...
    mirror=$(awk -v want="$codename" '
      $1 != "deb" { next }
      {
        i = 2; keyring = ""
        if ($2 ~ /^\[/) {
          for (; i <= NF; i++) { if ($i ~ /^\[?signed-by=/) { keyring = $i; sub(/^\[?signed-by=/, "", keyring); sub(/\]$/, "", keyring) } if ($i ~ /\]$/) break }
          i++
        }
        main = 0
        for (j = i + 2; j <= NF; j++) if ($j == "main") main = 1
        if ($(i + 1) == want && main && (keyring == "" || keyring ~ /^\/usr\/share\/keyrings\/debian-archive-/)) { print $i; exit }
      }' "$etc/apt/sources.list")
  fi
  [ -n "$mirror" ] && echo "${mirror%/}"
  return 0
}
