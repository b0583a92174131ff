#!/usr/bin/env bash
# scripts/fetch-ytdlp offline, with the real parts: a Debian mirror on the local disk (file:)
# that holds the real signed index of trixie-backports and the real yt-dlp package, and an npm
# registry on the local disk (file://) that holds the real Deno and solver tarballs, all taken
# from the set-up cache that the build filled. Real apt checks the real signature with Debian's
# keyring; real curl fetches; the real launcher, Python and Deno run.
#
#   fetch_ytdlp_test.sh CASE      (ends with 77, skipped, when the build's cache is not filled)
set -uo pipefail
case_name=${1:?case}
repo=$(cd "$(dirname "$0")/../.." && pwd)
script="$repo/scripts/fetch-ytdlp"
source_cache=${QUELVO_SETUP_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quelvo-setup}
deno_version=$(sed -n 's/^DENO_VERSION=//p' "$script")

T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
failures=0
check() {  # check WHAT COMMAND...: a failed expectation is printed with the last run's output
  local what=$1; shift
  if ! "$@"; then
    echo "FAILED: $what"
    echo "--- output of the last run:"; cat "$T/out"
    failures=$((failures + 1))
  fi
}
skip() { echo "SKIPPED: $*"; exit 77; }

# --- the fixture ----------------------------------------------------------------------------------
# Copied under the cache's lock, so that a build filling the cache meanwhile is not caught halfway.
[ -d "$source_cache" ] || skip "no set-up cache at $source_cache (the build had no network)"
exec 8>"$source_cache/lock"
flock -w 200 8 || skip "the set-up cache stayed locked for 200 s"
inrelease=$(ls "$source_cache"/apt/lists/*_dists_trixie-backports_InRelease 2>/dev/null | head -n 1)
packages=$(ls "$source_cache"/apt/lists/*_dists_trixie-backports_main_binary-amd64_Packages* 2>/dev/null | head -n 1)
deb=$(ls "$source_cache"/debs/yt-dlp_*_all.deb 2>/dev/null | head -n 1)
[ -n "$inrelease" ] && [ -n "$packages" ] && [ -n "$deb" ] || skip "no yt-dlp package or index in $source_cache (the build had no network)"
mirror="$T/mirror"
mkdir -p "$mirror/dists/trixie-backports/main/binary-amd64"
cp "$inrelease" "$mirror/dists/trixie-backports/InRelease"
/usr/lib/apt/apt-helper cat-file "$packages" >"$mirror/dists/trixie-backports/main/binary-amd64/Packages"
version=$(dpkg-deb -f "$deb" Version)
pool=$(awk -v v="$version" '/^Package: /{p=$2} /^Version: /{ver=$2} /^Filename: /{ if (p == "yt-dlp" && ver == v) print $2 }' \
  "$mirror/dists/trixie-backports/main/binary-amd64/Packages")
[ -n "$pool" ] || skip "the cached index does not list yt-dlp $version"
mkdir -p "$(dirname "$mirror/$pool")"
cp "$deb" "$mirror/$pool"
ytdlp_version=${version%%-*}

registry="$T/registry"
mkdir -p "$registry/@deno/linux-x64-glibc/-"
cp "$source_cache/npm/deno-linux-x64-glibc-$deno_version.tgz" "$registry/@deno/linux-x64-glibc/-/linux-x64-glibc-$deno_version.tgz" 2>/dev/null ||
  skip "no Deno $deno_version tarball in $source_cache/npm"
while read -r name ver _; do
  mkdir -p "$registry/$name/-"
  cp "$source_cache/npm/$name-$ver.tgz" "$registry/$name/-/$name-$ver.tgz" 2>/dev/null || skip "no $name $ver tarball in $source_cache/npm"
done < <(sed -n '/^SOLVER_PACKAGES=(/,/^)/s/^ *"\(.*\)"$/\1/p' "$script")

exec 8>&-

# The system's configuration as the script reads it: one Debian source, the local mirror.
. "$repo/tests/support/local_mirror.sh"
local_mirror_config "$T" "file:$mirror"

cache="$T/cache"
dest="$T/build/quelvo-app/yt-dlp"
run_in=()  # what the set-up runs in (a throw-away mount namespace, say)
setup() {
  "${run_in[@]}" env QUELVO_SETUP_CACHE="$cache" QUELVO_SETUP_ETC="$etc" QUELVO_NPM_REGISTRY="file://$registry" \
    QUELVO_SETUP_APT_CONF="$T/apt.conf" bash "$script" "$@" "$dest" >"$T/out" 2>&1
}
said() { grep -qF -- "$1" "$T/out"; }
absent() { for f; do [ ! -e "$f" ] || return 1; done; }
not_said() { ! grep -qF -- "$1" "$T/out"; }
works() {  # the folder runs its yt-dlp, which sees its Deno (-v alone ends with 2: no URL)
  [ "$("$dest/yt-dlp" --version 2>&1)" = "$ytdlp_version" ] &&
    grep -q "JS runtimes: deno-$deno_version" <<<"$("$dest/yt-dlp" -v --ignore-config 2>&1)"
}
deno_tgz="$cache/npm/deno-linux-x64-glibc-$deno_version.tgz"
pinned() { bash -c '. <(sed -n "/^hex_of()/p;/^matches_pin()/p" "$1"); matches_pin "$2" "$3"' _ "$script" "$1" \
  "$(sed -n 's/^DENO_INTEGRITY=//p' "$script")"; }

# --- the cases ------------------------------------------------------------------------------------
case "$case_name" in
  sets_up_from_the_mirror_and_the_registry)
    check "the set-up ends with 0" setup
    check "the folder works" works
    check ".setup names the versions" grep -qx "yt-dlp=$ytdlp_version" "$dest/.setup"
    check "trust is Debian's keyring" grep -qx "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg" "$cache/apt/etc/debian.sources"
    check "a second run leaves the folder as it is" setup
    check "... and says it is ready" said "yt-dlp: listo en $dest"
    ;;

  a_truncated_cached_deno_is_fetched_again)
    mkdir -p "$cache/npm"
    head -c 1000000 "$registry/@deno/linux-x64-glibc/-/linux-x64-glibc-$deno_version.tgz" >"$deno_tgz"
    check "the set-up ends with 0" setup
    check "the cached tarball is named as not the pinned one" said "no es el que se fijó (SHA-512 distinto): se trae de nuevo"
    check "the folder works" works
    check "the cached tarball is the pinned one now" pinned "$deno_tgz"
    # Truncated again after a set-up: make ytdlp-refresh mends it.
    truncate -s 4096 "$deno_tgz"
    check "the refresh ends with 0" setup --refresh
    check "the refresh fetched it again" said "se trae file://$registry/@deno"
    check "the cached tarball is the pinned one again" pinned "$deno_tgz"
    check "the folder still works" works
    ;;

  a_tarball_that_is_not_the_pinned_one_is_refused_and_the_folder_kept)
    check "a first set-up" setup
    check "the folder works" works
    before=$(cat "$dest/.manifest")
    # The registry now gives other bytes for the pinned version of a solver package, and for Deno.
    for f in "$registry"/meriyah/-/*.tgz "$registry"/@deno/linux-x64-glibc/-/*.tgz; do
      printf 'not the package' >"$f"
    done
    rm -f "$cache"/npm/*.tgz
    check "the refresh ends with 0" setup --refresh
    check "the refusal names the hash" said "su SHA-512 no coincide"
    check "it says the folder is kept" said "se deja la que había en $dest"
    check "the folder still works" works
    check "the folder is the one there was" [ "$(cat "$dest/.manifest")" = "$before" ]
    check "nothing refused stays in the cache" bash -c "! ls '$cache'/npm/*.part '$cache'/npm/deno-*.tgz 2>/dev/null"
    ;;

  a_bad_signature_is_named_as_one)
    # One byte of the signed text changed: the real signature no longer holds.
    sed -i '0,/^Date: /s/^Date: \(.\)/Date: X/' "$mirror/dists/trixie-backports/InRelease"
    check "the set-up ends with 0" setup
    check "the signature is named" said "la firma de trixie-backports en file:$mirror no se pudo comprobar con el llavero de Debian"
    check "no network is not blamed" not_said "¿sin red?"
    check "no folder is made" [ ! -e "$dest" ]
    ;;

  trust_comes_from_debians_keyring_not_the_first_source)
    # A source that sorts first and names this release but trusts another keyring (a third
    # party's repository): neither its mirror nor its keyring is used.
    head -c 300 /dev/urandom >"$T/other.gpg"
    printf 'Types: deb\nURIs: file:%s\nSuites: %s\nComponents: main\nSigned-By: %s\n' "$T/elsewhere" "$codename" "$T/other.gpg" \
      >"$etc/apt/sources.list.d/00-other.sources"
    check "the set-up ends with 0" setup
    check "the Debian mirror is asked" grep -qx "URIs: file:$mirror" "$cache/apt/etc/debian.sources"
    check "trust is Debian's keyring" grep -qx "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg" "$cache/apt/etc/debian.sources"
    check "the folder works" works
    ;;

  the_newest_package_is_picked_by_version_not_by_time)
    # An older package, downloaded later than the mirror's newest (newer file time).
    old="$T/old/yt-dlp"
    mkdir -p "$old/DEBIAN"
    printf 'Package: yt-dlp\nVersion: 2020.01.01-1\nArchitecture: all\nMaintainer: t <t@localhost>\nDescription: old\n' >"$old/DEBIAN/control"
    mkdir -p "$cache/debs"
    dpkg-deb --root-owner-group -b "$old" "$cache/debs/yt-dlp_2020.01.01-1_all.deb" >/dev/null
    touch -d '+1 day' "$cache/debs/yt-dlp_2020.01.01-1_all.deb"
    check "the set-up ends with 0" setup
    check "it names the newest version" said "yt-dlp $ytdlp_version (paquete $version de trixie-backports)"
    check ".setup names it" grep -qx "yt-dlp=$ytdlp_version" "$dest/.setup"
    check "the older package is gone" [ ! -e "$cache/debs/yt-dlp_2020.01.01-1_all.deb" ]
    ;;

  the_systems_apt_configuration_changes_nothing)
    # The system's apt.conf.d, in a throw-away mount namespace, allows unsigned sources and
    # unauthenticated packages and runs a hook on every update, as a system's may; messages are
    # asked for in Spanish.
    loose="$T/apt.conf.d"
    mkdir -p "$loose"
    cat >"$loose/99loose" <<CONF
Acquire::Languages "none";
Acquire::AllowInsecureRepositories "true";
Acquire::AllowDowngradeToInsecureRepositories "true";
APT::Get::AllowUnauthenticated "true";
APT::Update::Post-Invoke { "touch $T/hook-ran"; };
APT::Update::Post-Invoke-Success { "touch $T/hook-ran"; };
CONF
    ns=(unshare --mount)
    [ "$(id -u)" = 0 ] || ns+=(--map-root-user)
    "${ns[@]}" true 2>/dev/null || skip "no mount namespace here (unshare --mount)"
    run_in=("${ns[@]}" bash -c 'mount --bind "$0" /etc/apt/apt.conf.d && exec "$@"' "$loose"
      env LANG=C.UTF-8 LANGUAGE=es)
    check "the set-up ends with 0" setup
    check "the folder works" works
    check "the system's update hook did not run" [ ! -e "$T/hook-ran" ]
    # The mirror's index without its signature: refused all the same.
    rm -rf "$dest" "$cache"
    sed -e '1,/^$/d' -e '/^-----BEGIN PGP SIGNATURE-----$/,$d' "$mirror/dists/trixie-backports/InRelease" \
      >"$mirror/dists/trixie-backports/Release"
    rm "$mirror/dists/trixie-backports/InRelease"
    check "the unsigned set-up ends with 0" setup
    check "the missing signature is named" said "la firma de trixie-backports en file:$mirror no se pudo comprobar"
    check "no folder is made" [ ! -e "$dest" ]
    check "no package was taken" bash -c "! ls '$cache'/debs/*.deb 2>/dev/null"
    check "the system's update hook did not run" [ ! -e "$T/hook-ran" ]
    ;;

  no_network_is_told_and_the_build_goes_on)
    check "a first set-up" setup
    debian_source "http://127.0.0.1:9/debian"  # nothing listens there
    check "the refresh ends with 0" setup --refresh
    check "no network is told" said "(¿sin red?)"
    check "it says the folder is kept" said "se deja la que había en $dest"
    check "the folder still works" works
    rm -rf "$dest"
    check "a build without network ends with 0" setup --refresh
    check "it says how to prepare it later" said "make ytdlp-refresh"
    check "no folder is left half made" [ ! -e "$dest" ] && [ ! -e "$dest.new" ]
    ;;

  a_copy_that_fails_its_check_never_replaces_a_working_folder)
    check "a first set-up" setup
    check "the folder works" works
    before=$(cat "$dest/.manifest")
    staged=$(ls -d "$cache"/staged-layout* | head -n 1)
    # The cache's copy is damaged and differs from the folder's, its manifest made anew to match
    # (so that its hashes hold): it is tried, and refused.
    rm "$staged/libexec/yt-dlp"
    echo "extra=1" >>"$staged/.setup"
    bash -c '. <(sed -n "/^manifest_of()/,/^}/p" "$1"); manifest_of "$2" >"$2/.manifest"' _ "$script" "$staged"
    check "the set-up ends with 0" setup
    check "the refusal says why" said "la copia de la caché no pasa la prueba: no arranca"
    check "the folder still works" works
    check "the folder is the one there was" [ "$(cat "$dest/.manifest")" = "$before" ]
    check "the damaged stage is dropped" [ ! -e "$staged" ]
    # A file of the folder itself deleted: the next set-up puts the cache's copy back.
    check "a refresh" setup --refresh
    rm "$dest/libexec/yt-dlp"
    check "the set-up ends with 0" setup
    check "it says the folder lacks something" said "no es la de la caché o le falta algo"
    check "the folder works again" works
    ;;

  a_failed_swap_never_loses_the_working_folder)
    check "a first set-up" setup
    check "the folder works" works
    before=$(cat "$dest/.manifest")
    # An mv that cannot put the new copy in the folder's place, as on a disk that fills up then.
    mkdir -p "$T/shim"
    cat >"$T/shim/mv" <<'SHIM'
#!/bin/sh
for last; do :; done
if [ "$last" = "$FAIL_DEST" ]; then
  for a; do [ "$a" = "$FAIL_DEST.new" ] && { echo "mv: No space left on device" >&2; exit 1; }; done
fi
exec /bin/mv "$@"
SHIM
    chmod 755 "$T/shim/mv"
    run_in=(env PATH="$T/shim:$PATH" FAIL_DEST="$dest")
    check "the refresh ends with 0" setup --refresh
    check "it says the folder is kept" said "se deja la que había en $dest"
    check "the folder still works" works
    check "the folder is the one there was" [ "$(cat "$dest/.manifest")" = "$before" ]
    check "nothing is left beside it" absent "$dest.old" "$dest.new"
    run_in=()
    # A set-up stopped between its two moves (the folder moved aside, the new one not yet in
    # place), then one that cannot fetch: the folder is put back.
    /bin/mv "$dest" "$dest.old"
    rm -rf "$cache"/staged-layout*
    debian_source "http://127.0.0.1:9/debian"  # nothing listens there
    check "the set-up without network ends with 0" setup
    check "the folder is back" works
    check "... as it was" [ "$(cat "$dest/.manifest")" = "$before" ]
    check "nothing is left beside it" absent "$dest.old"
    ;;

  a_damaged_stage_or_folder_is_found_by_its_hashes)
    check "a first set-up" setup
    check "the folder works" works
    staged=$(ls -d "$cache"/staged-layout* | head -n 1)
    # One byte of a module changed, its size and time kept: Python would still run its old
    # compiled copy, so only the bytes tell.
    module=lib/yt_dlp/extractor/youtube/_video.py
    damage() { cp -p "$1" "$T/kept"; sed -i '0,/def /s/def /dEf /' "$1"; touch -r "$T/kept" "$1"; }
    damage "$dest/$module"
    check "the set-up ends with 0" setup
    check "the folder's damage is seen" said "no es la de la caché o le falta algo"
    check "the module is the stage's again" cmp -s "$dest/$module" "$staged/$module"
    check "the folder works" works
    # The stage's own copy damaged, and no folder: the stage is not used.
    damage "$staged/$module"
    rm -rf "$dest"
    check "the set-up ends with 0" setup
    check "the stage's damage is named" said "la copia de la caché no es la que se preparó"
    check "no folder is made from it" [ ! -e "$dest" ]
    check "the damaged stage is dropped" [ ! -e "$staged" ]
    check "the next set-up fetches anew" setup
    check "the folder works again" works
    ;;

  *)
    echo "no such case: $case_name" >&2
    exit 2
    ;;
esac
[ "$failures" = 0 ] && echo "passed: $case_name"
[ "$failures" = 0 ]
