# Shared by the scripts in this directory: repository root, core count and
# installation of the Debian packages a script needs. Sourced, not run.

repo_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)

# package_present PACKAGE: true when the Debian package is installed.
package_present() {
  [ "$(dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null)" = installed ]
}

# need_packages PACKAGE...: installs the missing ones with apt-get when run as
# root (refreshing the package lists only when something is missing);
# otherwise names them and exits 1.
need_packages() {
  local missing=() p
  # Not a Debian system: nothing to check here; the build says what is missing.
  command -v dpkg-query >/dev/null || return 0
  for p in "$@"; do
    package_present "$p" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing Debian package(s): ${missing[*]}" >&2
    echo "Install them with:  sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
  if ! command -v apt-get >/dev/null; then
    echo "Missing package(s) ${missing[*]} and no apt-get to install them" >&2
    exit 1
  fi
  echo "Installing ${missing[*]} ..."
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q >/dev/null || { echo "apt-get update failed" >&2; exit 1; }
  apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null ||
    { echo "apt-get install ${missing[*]} failed" >&2; exit 1; }
}

# want_packages PACKAGE...: as need_packages, but a package that cannot be
# installed is named in one line and the script goes on (the tests that
# need it are skipped).
want_packages() {
  local missing=() p
  command -v dpkg-query >/dev/null || return 0
  for p in "$@"; do
    package_present "$p" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ] || ! command -v apt-get >/dev/null; then
    echo "Not installed: ${missing[*]} (the tests that need it are skipped)" >&2
    return 0
  fi
  echo "Installing ${missing[*]} ..."
  export DEBIAN_FRONTEND=noninteractive
  { apt-get update -q >/dev/null && apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null; } ||
    echo "Could not install ${missing[*]} (the tests that need it are skipped)" >&2
}

# build_tools: what configuring and compiling the programs needs (utf8proc
# and the decompression libraries for tamarisk-prepare and compressed
# corpora, the xxHash header for model files).
build_tools() {
  need_packages cmake g++ make libeigen3-dev libutf8proc-dev zlib1g-dev liblzma-dev libzstd-dev libbz2-dev libxxhash-dev
}
