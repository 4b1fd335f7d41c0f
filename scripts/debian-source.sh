#!/usr/bin/env bash
# Fetches a Debian source package with the package tool and unpacks it with Debian's own patches
# applied: debian-source.sh PACKAGE VERSION FOLDER. The archive's source entries come from
# scripts/install-deps.sh.
set -euo pipefail

package=$1
version=$2
folder=$(realpath -m "$3")
download=$folder.download

rm -rf "$download" "$folder"
mkdir -p "$download"
cd "$download"
apt-get source --download-only -qq "$package=$version"
# apt has checked every file against the archive's signed index; the uploader's signature on the
# description would need a keyring that nothing else here uses.
dpkg-source --no-check -x ./*.dsc "$folder" >/dev/null
