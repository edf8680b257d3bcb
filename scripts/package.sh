#!/usr/bin/env bash
# Builds the Debian package from the release build: scripts/package.sh
# Prints the package's path (build/package/pelmora_VERSION_ARCH.deb), which
# installs with: apt install ./build/package/pelmora_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh
pelmora_install_packages >&2
pelmora_build >&2
pelmora_package
