# For the offline tests of the set-up scripts: the system's configuration as a script reads it
# (QUELVO_SETUP_ETC) with one Debian source, and the apt settings (QUELVO_SETUP_APT_CONF) under
# which apt takes a local mirror that holds an index copied from the set-up cache.
#
#   local_mirror_config DIR URI   makes DIR/etc (os-release, the source naming URI) and
#                                 DIR/apt.conf; sets etc and codename
#   debian_source URI             points that source at URI
debian_source() {
  printf 'Types: deb\nURIs: %s\nSuites: %s %s-updates\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
    "$1" "$codename" "$codename" >"$etc/apt/sources.list.d/debian.sources"
}

local_mirror_config() {
  etc="$1/etc"
  mkdir -p "$etc/apt/sources.list.d"
  cp /etc/os-release "$etc/os-release"
  codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
  debian_source "$2"
  # The index's Valid-Until passes a week after the cache was filled; what is checked here is
  # the signature. The local mirror holds the index uncompressed, as the signed list names it too.
  {
    printf 'Acquire::Check-Valid-Until "false";\nAcquire::PDiffs "false";\n'
    for z in xz bz2 lzma gz; do printf 'Acquire::CompressionTypes::%s "false";\n' "$z"; done
  } >"$1/apt.conf"
}
