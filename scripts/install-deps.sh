#!/usr/bin/env bash
# Installs every Debian package that the build, the tests, the demo and the benchmarks need.
# Safe to run again: packages already present are left alone.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git python3 curl
  libcurl4-openssl-dev libboost-url1.81-dev libssl-dev libtomlplusplus-dev
  nlohmann-json3-dev libfmt-dev libicu-dev libspdlog-dev libasio-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev
  libgtest-dev libgmock-dev libcpp-httplib-dev
  xvfb xauth openssl xdotool maim libxtst-dev
  g++-mingw-w64-x86-64-posix wine64 googletest
  clang-19 libclang-rt-19-dev clang-format-14
  nginx time ccache
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

# The Windows build compiles libcurl and OpenSSL from Debian's own source packages (Debian ships
# no mingw build of them), fetched with `apt-get source`: that needs source entries of the archive
# that the machine already installs from, written beside its own in whichever format it uses.
source_entries=/etc/apt/sources.list.d/kestrelvane-sources
# The listing is read whole before it is searched: a search that stops at its first match would
# end the listing's writer early, and under pipefail that broken pipe reads as a failure.
has_source_package() {
  local listing
  listing=$(apt-cache showsrc "$1" 2>/dev/null) || return 1
  grep -qx "Package: $1" <<<"$listing"
}
need_sources=false
has_source_package curl || need_sources=true

if [ ${#missing[@]} -eq 0 ] && ! $need_sources; then
  echo "install-deps: all packages present"
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
if $need_sources && [ ! -f "$source_entries.sources" ] && [ ! -f "$source_entries.list" ]; then
  echo "install-deps: adding source entries for the Debian archive in use"
  archive_files=()
  for f in /etc/apt/sources.list.d/*.sources; do
    if [ -f "$f" ] && grep -q '^URIs:.*debian' "$f"; then archive_files+=("$f"); fi
  done
  if [ ${#archive_files[@]} -gt 0 ]; then
    for f in "${archive_files[@]}"; do
      sed 's/^Types: deb$/Types: deb-src/' "$f"
      echo # stanzas of two files stay apart
    done | $SUDO tee "$source_entries.sources" >/dev/null
  fi
  if [ -f /etc/apt/sources.list ]; then
    sed -n 's/^deb \(.*debian.*\)$/deb-src \1/p' /etc/apt/sources.list | $SUDO tee "$source_entries.list" >/dev/null
  fi
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get -o DPkg::Lock::Timeout=600 update -qq
if [ ${#missing[@]} -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  $SUDO apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
fi
