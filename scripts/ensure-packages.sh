# Sourced by run.sh and test.sh: ensure_packages PKG... installs, with apt-get, the Debian
# packages among PKG that are not installed yet, and does nothing when all are.
ensure_packages() {
  local missing=()
  local pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' ||
      missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing Debian packages: ${missing[*]}" >&2
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
    "${missing[@]}"
}

# The packages every build needs; help2man makes korva-sync's manual page from its --help.
KORVA_BUILD_PACKAGES=(cmake make g++ libgtest-dev qt6-base-dev libbenchmark-dev help2man)
# Making the Debian package (cpack -G DEB): dpkg-shlibdeps works out its Depends, and cpack
# finds the programs to look at with `file`.
KORVA_PACKAGE_PACKAGES=(dpkg-dev file)
# The package's test also checks its desktop entry with desktop-file-validate, and the whole
# package with lintian, Debian's own checks.
KORVA_PACKAGE_TEST_PACKAGES=(desktop-file-utils lintian)

# The Windows build: mingw-w64's 32-bit compilers (posix thread model) and GoogleTest's sources.
KORVA_WINDOWS_BUILD_PACKAGES=(cmake make gcc-mingw-w64-i686-posix g++-mingw-w64-i686-posix
  googletest)
# Running the Windows suite: 32-bit Wine (from the i386 architecture, see
# ensure_i386_architecture) with its fonts, a headless X server for the window, and `file` to
# check the .exe. Liberation Sans is the face Wine's font mapper gives the window for its
# "MS Sans Serif": without it a fresh machine falls back to the wider DejaVu Sans, so that the
# window would be tested, and pictured, in another font than on a machine that has it.
KORVA_WINDOWS_TEST_PACKAGES=(wine wine32:i386 fonts-wine fonts-liberation xvfb xauth file)

# Lets apt-get install i386 packages (wine32) on an amd64 machine; does nothing when it can.
ensure_i386_architecture() {
  dpkg --print-foreign-architectures | grep -qx i386 && return 0
  [ "$(dpkg --print-architecture)" = i386 ] && return 0
  echo "Adding the i386 architecture to dpkg" >&2
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  "${sudo[@]}" dpkg --add-architecture i386
  # The package lists are fetched again by ensure_packages, which finds wine32:i386 missing.
}
