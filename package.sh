#!/usr/bin/env bash
# Builds Korva's Debian package, korva_VERSION_amd64.deb, in this folder, from a release build
# of its own (build-package/). Install it with: sudo apt-get install ./korva_*_amd64.deb
set -euo pipefail
cd "$(dirname "$0")"
. scripts/ensure-packages.sh
ensure_packages "${KORVA_BUILD_PACKAGES[@]}" "${KORVA_PACKAGE_PACKAGES[@]}"

scripts/make-package.sh build-package build-package/deb
for deb in build-package/deb/korva_*.deb; do
  cp "$deb" .
  echo "${deb##*/}"
done
