#!/usr/bin/env bash
# scripts/clean-root-check leaves the mount table as it found it, whether its check passes or
# fails: run in a throw-away mount namespace whose mounts are all shared, as on a systemd host
# (where a recursive bind of /dev joins the peer groups of its pts and shm), that namespace's
# mount table is the same after the check as before. The check runs on a small stand-in for its
# debootstrap root, with a stand-in for chroot that plays the README's commands on this
# system's files; its mounts (sysfs, /dev, the package cache, /proc) are the real ones.
#
#   clean_root_check_test.sh CASE      (ends with 77, skipped, without root or mount namespaces)
set -uo pipefail
case_name=${1:?case}
repo=$(cd "$(dirname "$0")/../.." && pwd)
skip() { echo "SKIPPED: $*"; exit 77; }

[ "$(id -u)" = 0 ] || skip "the check needs root"
if [ "${CLEAN_ROOT_TEST_NS:-}" != "$(readlink /proc/self/ns/mnt)" ]; then
  unshare --mount true 2>/dev/null || skip "no mount namespace here (unshare --mount)"
  exec unshare --mount --propagation private -- \
    bash -c 'CLEAN_ROOT_TEST_NS=$(readlink /proc/self/ns/mnt) exec bash "$0" "$@"' "$0" "$@"
fi
# From here on, in the throw-away namespace: nothing done here reaches this system.
mount --make-rshared /

T=$(mktemp -d)
trap 'rm -rf --one-file-system "$T"' EXIT
failures=0
check() {  # check WHAT COMMAND...: a failed expectation is printed with the check's output
  local what=$1; shift
  if ! "$@"; then
    echo "FAILED: $what"
    echo "--- output of the check:"; cat "$T/out"
    failures=$((failures + 1))
  fi
}

base="$T/work/base"
mkdir -p "$base"/{proc,sys,dev,etc,tmp,root,var/cache/apt/archives} "$T/bin"
# chroot as the check calls it (ROOT /usr/bin/env -i NAME=VALUE... COMMAND...), found first on
# the PATH.
cat >"$T/bin/chroot" <<'STAND_IN'
#!/bin/bash
root=$1; shift 3
while [[ "${1:-}" == [A-Z_]*=* ]]; do shift; done
folder="$root/root/quelvo/build/quelvo-app/yt-dlp"
case "$*" in
  *install-deps*) exit "${STAND_IN_DEPS_STATUS:-0}" ;;
  *"make run"*)
    mkdir -p "$folder" "$root/root/.config/quelvo/logs"
    printf 'yt-dlp=2026.12.06\ndeno=2.9.6\n' >"$folder/.setup"
    printf '#!/bin/sh\n[ "$1" = --version ] && echo 2026.12.06 || echo "[debug] JS runtimes: deno-2.9.6" >&2\n' >"$folder/yt-dlp"
    chmod 755 "$folder/yt-dlp"
    echo 'INFO yt-dlp listo version="2026.12.06"' >"$root/root/.config/quelvo/logs/quelvo.log" ;;
  /root/quelvo/build/quelvo-app/yt-dlp/yt-dlp*) exec "$root$1" "${@:2}" ;;
  *"command -v npm"*) exit 1 ;;
  *) echo "stand-in chroot: not expected: $*" >&2; exit 3 ;;
esac
STAND_IN
printf '#!/bin/sh\necho "stand-in debootstrap: the base root is there, it is not run" >&2\nexit 1\n' >"$T/bin/debootstrap"
chmod 755 "$T/bin/chroot" "$T/bin/debootstrap"

run_check() {
  env PATH="$T/bin:$PATH" QUELVO_CLEAN_ROOT="$T/work" "$@" \
    bash "$repo/scripts/clean-root-check" clean >"$T/out" 2>&1
}
said() { grep -qF -- "$1" "$T/out"; }
same_table() {
  diff <(echo "$before") /proc/self/mountinfo >"$T/diff" && return 0
  echo "the mount table changed (< before, > after):"; cat "$T/diff"
  return 1
}

grep -q ' /dev/pts ' /proc/self/mountinfo && grep -q ' /dev/shm ' /proc/self/mountinfo ||
  skip "this system has no /dev/pts and /dev/shm mounts to watch"
before=$(cat /proc/self/mountinfo)
case "$case_name" in
  passes)
    run_check
    check "the check passes" [ $? = 0 ]
    check "it says so" said "clean: BIEN: yt-dlp 2026.12.06 con Deno 2.9.6"
    check "the mount table is as it was" same_table
    ;;
  fails_in_install_deps)
    run_check STAND_IN_DEPS_STATUS=1
    check "the check fails" [ $? = 1 ]
    check "it says where" said "clean: FALLÓ install-deps"
    check "the mount table is as it was" same_table
    ;;
  *)
    echo "no such case: $case_name" >&2
    exit 2
    ;;
esac
check "the root is removed" [ ! -e "$T/work/root-clean" ]
[ "$failures" = 0 ] && echo "passed: $case_name"
[ "$failures" = 0 ]
