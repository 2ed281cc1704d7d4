#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need; a package already
# present is left alone, and the package lists are refreshed at most once.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libboost-dev
  libcurl4-openssl-dev
  nlohmann-json3-dev
  libzip-dev
  libssl-dev
  libsqlite3-dev
  libcap-dev
  qt6-base-dev
  fonts-noto-cjk
  iproute2
  nftables
  iputils-ping
  traceroute
  mtr-tiny
  nginx-light
  xvfb
  trayer
  xdotool
  x11-utils
  curl
  openssl
  jq
  debhelper
  fakeroot
  lintian
  desktop-file-utils
  scdoc
  libcap2-bin
  passwd
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

as_root=()
if [[ $(id -u) -ne 0 ]]; then
  command -v sudo >/dev/null || { echo "setup: need root (or sudo) to install: ${missing[*]}" >&2; exit 1; }
  as_root=(sudo)
fi
echo "setup: installing ${missing[*]}"
"${as_root[@]}" apt-get update -q
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
