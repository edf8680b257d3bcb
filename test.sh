#!/usr/bin/env bash
# Builds Pelmora and runs every test: ./test.sh
#   1. the release build in build/ and all its tests;
#   2. the Debian package built from it, its dependencies resolved, and
#      its unpacked programs, desktop entry, file types, thumbnailer and
#      image plugin checked;
#   3. the core and its tests again under AddressSanitizer and
#      UndefinedBehaviorSanitizer, in build-asan/;
#   4. when clang is present, the fuzz targets in build-fuzz/: every seed
#      and regression input replayed, then a few seconds of fuzzing each.
# The release and fuzz builds treat compiler warnings as errors
# (PELMORA_WERROR); the GCC sanitizer build does not (see scripts/common.sh).
# Every step runs even when an earlier one fails; the summary at the end
# lists them, and the exit status is non-zero when any failed.
set -euo pipefail
cd "$(dirname "$0")"

# The sanitizer runtimes of clang 14 and gcc 12 cannot place their shadow
# memory when the kernel randomises mappings with more than 28 bits; there
# the tests run without address randomisation, where that is allowed.
if [ -z "${PELMORA_NO_ASLR:-}" ] && [ "$(cat /proc/sys/vm/mmap_rnd_bits 2>/dev/null || echo 0)" -gt 28 ] &&
  setarch "$(uname -m)" -R true 2>/dev/null; then
  PELMORA_NO_ASLR=1 exec setarch "$(uname -m)" -R ./test.sh "$@"
fi
source scripts/common.sh
pelmora_install_packages
# The release and fuzz builds treat compiler warnings as errors.
export PELMORA_WERROR=ON

FUZZ_SECONDS=5
summary=()
failed=0

# Runs "$@" as a step named $1 (the rest is the command) and records how it went.
step() {
  local name=$1
  shift
  echo "== $name"
  if "$@"; then
    summary+=("passed   $name")
  else
    summary+=("FAILED   $name")
    failed=1
  fi
}

release_tests() {
  pelmora_build && ctest --test-dir build --output-on-failure -j2
}

# Reuses the release build: packaging only installs and compresses it.
package_check() {
  local deb
  deb="$(pelmora_package)" && tests/package/check_package.sh "$deb" build/demo build/pelmora-read-images
}

step "release build and tests (build/)" release_tests
step "Debian package built, installed by simulation, unpacked and run (build/package/)" package_check
step "sanitizer build and core tests (build-asan/)" pelmora_sanitizer_tests
if command -v clang++ >/dev/null; then
  step "fuzz targets: committed inputs replayed, ${FUZZ_SECONDS} s of fuzzing each (build-fuzz/)" \
    pelmora_fuzz_check "$FUZZ_SECONDS"
else
  summary+=("skipped  fuzz targets (no clang++)")
fi

echo
echo "== Summary"
printf '%s\n' "${summary[@]}"
exit "$failed"
