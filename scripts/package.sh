#!/usr/bin/env bash
# Builds the Debian package build/zel_<version>_<arch>.deb with debhelper (debian/), from the
# build in build/ (or --build DIR): a build that is missing is made first; one that is there is
# only brought up to date, so a tested build is packaged as it is and nothing compiles twice.
#   scripts/package.sh [--build DIR]
# Then: lintian build/zel_*.deb; sudo apt install ./build/zel_*.deb
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build

usage() { echo "usage: scripts/package.sh [--build DIR]" >&2; exit 2; }
while [[ $# -gt 0 ]]; do
  case $1 in
    --build) [[ $# -ge 2 ]] || usage; build=$2; shift 2 ;;
    -h | --help) sed -n '2,6p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) usage ;;
  esac
done
build=$(mkdir -p "$build" && cd "$build" && pwd)

[[ -f $build/build.ninja ]] || "$root/scripts/build.sh" "${build#"$root"/}"

cd "$root"
# The package's version is the project's: debian/changelog names the same three numbers.
project=$(sed -n 's/^project(zel VERSION \([0-9]*\.[0-9]*\.[0-9]*\).*/\1/p' CMakeLists.txt)
packaged=$(dpkg-parsechangelog -S Version)
if [[ $project != "$packaged" ]]; then
  echo "package: CMakeLists.txt says version $project, debian/changelog $packaged; add a changelog entry" >&2
  exit 1
fi
dpkg-checkbuilddeps
arch=$(dpkg-architecture -qDEB_HOST_ARCH)
rm -f "$build/zel_${packaged}_$arch.deb"
# debian/rules binary is what dpkg-buildpackage -b runs for the package itself; called directly
# the .deb lands in the build folder, and no .changes or .buildinfo is left beside the tree.
fakeroot debian/rules binary ZEL_BUILD="$build" ZEL_DEB_DIR="$build"
fakeroot debian/rules clean ZEL_BUILD="$build" >/dev/null
echo "package: $build/zel_${packaged}_$arch.deb"
