#!/usr/bin/env bash
# The test command: installs what is missing, builds, runs every test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" build
# Two at a time: most of the end-to-end tests' time is waiting out the client's own limits.
ctest --test-dir "$root/build" --output-on-failure -j2 "$@"
