# Shared by run.sh and test.sh: install what the build needs, then configure
# and build into build/ (and, for test.sh, the sanitizer and fuzz builds).
# Sourced, not run.

PELMORA_PACKAGES=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-tools-dev qt6-l10n-tools libsquish-dev libdeflate-dev
  libgtest-dev libgmock-dev libbenchmark-dev libimagequant-dev
  xvfb xauth x11-utils xdotool imagemagick fonts-dejavu-core
  clang libclang-rt-14-dev
  dpkg-dev fakeroot desktop-file-utils xdg-utils shared-mime-info libglib2.0-bin bash-completion man-db appstream
)

# Installs the Debian packages that are missing; quiet and quick when none is.
pelmora_install_packages() {
  local missing=()
  local pkg
  for pkg in "${PELMORA_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# With PELMORA_WERROR=ON in the environment (test.sh sets it) the builds
# treat warnings as errors; otherwise a build keeps its own setting.
pelmora_werror_option() {
  [ -z "${PELMORA_WERROR:-}" ] || echo "-DPELMORA_WERROR=$PELMORA_WERROR"
}

# Configures (once, and again to apply PELMORA_WERROR) and builds the
# release build in build/.
pelmora_build() {
  if [ ! -f build/CMakeCache.txt ] || [ -n "${PELMORA_WERROR:-}" ]; then
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release $(pelmora_werror_option) >/dev/null || return 1
  fi
  cmake --build build
}

# Builds the Debian package from the release build in build/ into
# build/package/ and prints its path.
pelmora_package() {
  rm -f build/package/pelmora_*.deb
  (cd build && cpack -G DEB >&2) || return 1
  ls build/package/pelmora_*.deb
}

# Builds the core and its tests (not the window) with AddressSanitizer and
# UndefinedBehaviorSanitizer in build-asan/ and runs them.
pelmora_sanitizer_tests() {
  # Warnings stay warnings here: GCC 12's sanitizer instrumentation makes its
  # flow-based checks (-Wstringop-overflow and kin) report sound test code.
  if [ ! -f build-asan/CMakeCache.txt ] || [ -n "${PELMORA_WERROR:-}" ]; then
    cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELMORA_SANITIZE=ON \
      -DPELMORA_BUILD_UI=OFF -DPELMORA_BUILD_BENCH=OFF -DPELMORA_WERROR=OFF >/dev/null || return 1
  fi
  cmake --build build-asan --target pelmora_tests &&
    ctest --test-dir build-asan --output-on-failure -j2
}

# Builds the fuzz targets with clang in build-fuzz/, replays every committed
# seed and regression input, then fuzzes each target for $1 seconds.
pelmora_fuzz_check() {
  scripts/fuzz.sh replay && scripts/fuzz.sh all "$1"
}
