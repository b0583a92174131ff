#!/usr/bin/env bash
# scripts/fetch-imgui offline, with the real parts: a Debian mirror on the local disk (file:)
# that holds the real signed index of trixie's sources and the real files of the imgui source
# package, taken from the set-up cache that the build filled. Real apt checks the real
# signature with Debian's keyring and the files against the signed index.
#
#   fetch_imgui_test.sh CASE      (ends with 77, skipped, when the build's cache is not filled)
set -uo pipefail
case_name=${1:?case}
repo=$(cd "$(dirname "$0")/../.." && pwd)
script="$repo/scripts/fetch-imgui"
source_cache=${QUELVO_SETUP_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quelvo-setup}
version=$(sed -n 's/^VERSION=//p' "$script")
upstream=$(sed -n 's/^UPSTREAM=//p' "$script")
tarball="imgui_$upstream.orig.tar.xz"

T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
failures=0
check() {  # check WHAT COMMAND...: a failed expectation is printed with the last run's output
  local what=$1; shift
  if ! "$@"; then
    echo "FAILED: $what"
    echo "--- output of the last run (exit $rc):"; cat "$T/out"
    echo "--- its apt log:"; tail -n 20 "$cache/imgui/apt.log" 2>/dev/null
    failures=$((failures + 1))
  fi
}
skip() { echo "SKIPPED: $*"; exit 77; }

# --- the fixture ----------------------------------------------------------------------------------
# Copied under the cache's lock, so that a build filling the cache meanwhile is not caught halfway.
[ -d "$source_cache" ] || skip "no set-up cache at $source_cache (the build had no network)"
exec 8>"$source_cache/lock"
flock -w 200 8 || skip "the set-up cache stayed locked for 200 s"
inrelease=$(ls "$source_cache"/apt-imgui/lists/*_dists_trixie_InRelease 2>/dev/null | head -n 1)
sources=$(ls "$source_cache"/apt-imgui/lists/*_dists_trixie_main_source_Sources* 2>/dev/null | head -n 1)
[ -n "$inrelease" ] && [ -n "$sources" ] || skip "no index of trixie's sources in $source_cache/apt-imgui"
mirror="$T/mirror"
mkdir -p "$mirror/dists/trixie/main/source"
cp "$inrelease" "$mirror/dists/trixie/InRelease"
/usr/lib/apt/apt-helper cat-file "$sources" >"$mirror/dists/trixie/main/source/Sources"
pool=$(awk -v v="$version" '/^Package: /{p=$2} /^Version: /{ver=$2} /^Directory: /{ if (p == "imgui" && ver == v) print $2 }' \
  "$mirror/dists/trixie/main/source/Sources")
[ -n "$pool" ] || skip "the cached index does not list imgui $version"
mkdir -p "$mirror/$pool"
for f in "$tarball" "imgui_$version.dsc" "imgui_$version.debian.tar.xz"; do
  cp "$source_cache/imgui/$f" "$mirror/$pool/" 2>/dev/null || skip "no $f in $source_cache/imgui"
done
exec 8>&-

# The system's configuration as the script reads it: one Debian source, the local mirror.
. "$repo/tests/support/local_mirror.sh"
local_mirror_config "$T" "file:$mirror"

cache="$T/cache"
dest="$T/build/_deps/imgui"
rc=0
# setup [SCRIPT]: the set-up into DEST; its exit status in $rc, its output in $T/out.
setup() {
  QUELVO_SETUP_CACHE="$cache" QUELVO_SETUP_ETC="$etc" QUELVO_SETUP_APT_CONF="$T/apt.conf" \
    bash "${1:-$script}" "$dest" >"$T/out" 2>&1
  rc=$?
}
ok() { [ "$rc" = 0 ]; }
refused() { [ "$rc" = 1 ]; }
said() { grep -qF -- "$1" "$T/out"; }
not_said() { ! grep -qF -- "$1" "$T/out"; }
laid_out() { [ -f "$dest/imgui.cpp" ] && [ -f "$dest/backends/imgui_impl_sdl2.cpp" ] && [ -f "$dest/backends/imgui_impl_opengl3.cpp" ]; }
pinned() { [ "$(sha256sum <"$1" | cut -d' ' -f1)" = "$(sed -n 's/^SHA256=//p' "$script")" ]; }
nothing_laid_out() { [ ! -e "$dest" ] && [ ! -e "$dest.new" ]; }
nothing_kept() { [ ! -e "$cache/imgui/$tarball" ] && [ ! -e "$cache/imgui/download.new" ]; }

# --- the cases ------------------------------------------------------------------------------------
case "$case_name" in
  fetches_through_the_mirror_and_lays_out_the_source)
    setup
    check "the set-up ends with 0" ok
    check "it fetched from the mirror" said "se trae el paquete fuente imgui $version de trixie (file:$mirror)"
    check "the source is laid out" laid_out
    check "the cache holds the pinned tarball" pinned "$cache/imgui/$tarball"
    check "trust is Debian's keyring" grep -qx "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg" "$cache/apt-imgui/etc/debian.sources"
    check "the mirror asked is the system's" grep -qx "URIs: file:$mirror" "$cache/apt-imgui/etc/debian.sources"
    touch -d '-1 hour' "$dest/imgui.cpp"
    before=$(stat -c %Y "$dest/imgui.cpp")
    setup
    check "a second run ends with 0" ok
    check "... asks no mirror" not_said "se trae"
    check "... and leaves the source as it was" [ "$(stat -c %Y "$dest/imgui.cpp")" = "$before" ]
    ;;

  once_cached_it_needs_no_network)
    setup
    check "a first set-up" ok
    debian_source "http://127.0.0.1:9/debian"  # nothing listens there
    rm -rf "$dest"
    setup
    check "a set-up without network ends with 0" ok
    check "the source is laid out from the cache" laid_out
    check "no mirror is asked" not_said "se trae"
    ;;

  a_cached_tarball_that_is_not_the_pinned_one_is_fetched_again)
    mkdir -p "$cache/imgui"
    head -c 100000 "$mirror/$pool/$tarball" >"$cache/imgui/$tarball"
    setup
    check "the set-up ends with 0" ok
    check "the cached tarball is named as not the pinned one" said "no es el que se fijó (SHA-256 distinto): se trae de nuevo"
    check "the cache holds the pinned tarball now" pinned "$cache/imgui/$tarball"
    check "the source is laid out" laid_out
    ;;

  a_tarball_that_is_not_the_pinned_one_is_refused)
    # The signed index gives a tarball that this checkout did not pin (a pin made for other bytes).
    mkdir -p "$T/scripts"
    cp -r "$repo/scripts/lib" "$T/scripts/"
    sed 's/^SHA256=.*/SHA256=0000000000000000000000000000000000000000000000000000000000000000/' "$script" >"$T/scripts/fetch-imgui"
    setup "$T/scripts/fetch-imgui"
    check "the set-up ends with 1" refused
    check "the refusal names the pin" said "no es el que se fijó: su SHA-256 no es 0000"
    check "the build is told it cannot go on" said "no se puede compilar Quelvo"
    check "no source is laid out" nothing_laid_out
    check "nothing refused is kept" nothing_kept
    ;;

  a_file_that_is_not_the_signed_one_is_refused)
    # The mirror's tarball is other bytes than the signed index names.
    printf 'not the tarball' >"$mirror/$pool/$tarball"
    setup
    check "the set-up ends with 1" refused
    check "the refusal names the signed index" said "no es lo que nombra el índice firmado de trixie"
    check "no network is not blamed" not_said "¿sin red?"
    check "no source is laid out" nothing_laid_out
    check "nothing refused is kept" nothing_kept
    ;;

  a_bad_signature_is_named_as_one)
    # One byte of the signed text changed: the real signature no longer holds.
    sed -i '0,/^Date: /s/^Date: \(.\)/Date: X/' "$mirror/dists/trixie/InRelease"
    setup
    check "the set-up ends with 1" refused
    check "the signature is named" said "la firma de trixie en file:$mirror no se pudo comprobar con el llavero de Debian"
    check "no network is not blamed" not_said "¿sin red?"
    check "no source is laid out" nothing_laid_out
    ;;

  no_network_is_told)
    debian_source "http://127.0.0.1:9/debian"
    setup
    check "the set-up ends with 1" refused
    check "no network is told" said "(¿sin red?)"
    check "no source is laid out" nothing_laid_out
    ;;

  *)
    echo "no such case: $case_name" >&2
    exit 2
    ;;
esac

[ "$failures" = 0 ] || exit 1
echo "passed: $case_name"
