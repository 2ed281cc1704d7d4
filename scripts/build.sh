#!/usr/bin/env bash
# Configures and builds into a folder (default: build/); extra arguments go to CMake.
#   scripts/build.sh                      the product build
#   scripts/build.sh build-asan -DZEL_SANITIZE=ON
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-build}
shift || true
cmake -S "$root" -B "$root/$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
cmake --build "$root/$dir"
