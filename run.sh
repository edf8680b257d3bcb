#!/usr/bin/env bash
# Builds Pelmora and starts it: ./run.sh [FILE]. Without FILE it opens the
# demo dictionary made by the build.
set -euo pipefail
file=""
[ $# -ge 1 ] && file="$(realpath -m -- "$1")"
cd "$(dirname "$0")"
source scripts/common.sh
pelmora_install_packages
pelmora_build
[ -n "$file" ] || file="$PWD/build/demo/demo.txd"
if [ -x build/pelmora ]; then
  exec build/pelmora "$file"
fi
exec build/pelmora-cli list "$file"
