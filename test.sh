#!/usr/bin/env bash
# Builds Pelmora and runs every test: ./test.sh
set -euo pipefail
cd "$(dirname "$0")"
source scripts/common.sh
pelmora_install_packages
pelmora_build
ctest --test-dir build --output-on-failure -j2
