#!/usr/bin/env bash
# Fetches the upstream tarball of a Debian source package and unpacks it:
# debian-upstream-source.sh PACKAGE FOLDER. The newest version that the archive's source entries
# offer is taken, or the next one where its files cannot be had: a security suite's index can name
# files that its mirror no longer holds, the package's description among them, while the tarball
# downloads. Each tarball is checked against the digest that the archive's signed index gives.
set -euo pipefail

package=$1
folder=$(realpath -m "$2")
download=$folder.download

# "VERSION TARBALL SHA256" for every version offered, newest first.
offered() {
  apt-cache showsrc "$package" | awk -v package="$package" '
    BEGIN { RS = ""; FS = "\n" }
    {
      name = ""; version = ""; tarball = ""; digest = ""; digests = 0
      for (i = 1; i <= NF; i++) {
        if ($i ~ /^Package: /) name = substr($i, 10)
        else if ($i ~ /^Version: /) version = substr($i, 10)
        else if ($i ~ /^[A-Za-z0-9-]+:/) digests = ($i ~ /^Checksums-Sha256:/)
        else if (digests && $i ~ /\.orig\.tar\.[a-z0-9]+$/) { split($i, f, " "); digest = f[1]; tarball = f[3] }
      }
      if (name == package && tarball != "") print version, tarball, digest
    }' | sort -u | sort -r -V -k1,1
}

while read -r version tarball digest; do
  rm -rf "$download" "$folder"
  mkdir -p "$download"
  # Files other than the tarball may fail to download; only the tarball is used.
  (cd "$download" && apt-get source --download-only -qq "$package=$version" >/dev/null 2>&1) || true
  if [ -f "$download/$tarball" ] && echo "$digest  $download/$tarball" | sha256sum -c --status; then
    mkdir -p "$folder"
    tar -xf "$download/$tarball" -C "$folder" --strip-components=1
    echo "debian-upstream-source: $package $version"
    exit 0
  fi
done < <(offered)
echo "debian-upstream-source: no version of $package could be downloaded" >&2
exit 1
