#!/usr/bin/env bash
# Installs the client from a build into PREFIX:
#   PREFIX/bin/      zel, netprobe, update and the engines ping, http, dns, with deploy.ini
#   PREFIX/config/   config.xml, written at registration
#   PREFIX/upload/   the engines' result files (the user's alone)
#   PREFIX/routes/   the scripts a campus installs for its task lists' route commands; empty
# With --desktop it also adds the menu entry and the icon under the user's data folder
# ($XDG_DATA_HOME, or ~/.local/share).
#   scripts/install.sh [--build DIR] [--desktop] PREFIX
# Programs the build does not have yet are skipped with a note; netprobe, update and the engines
# are required. An existing deploy.ini is kept: it holds the campus's own servers.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build
desktop=0
prefix=

usage() { echo "usage: scripts/install.sh [--build DIR] [--desktop] PREFIX" >&2; exit 2; }
while [[ $# -gt 0 ]]; do
  case $1 in
    --build) [[ $# -ge 2 ]] || usage; build=$2; shift 2 ;;
    --desktop) desktop=1; shift ;;
    -h | --help) sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "install: unknown option $1" >&2; usage ;;
    *) [[ -z $prefix ]] || usage; prefix=$1; shift ;;
  esac
done
[[ -n $prefix ]] || usage

required=(netprobe update ping http dns)
optional=(zel)
for program in "${required[@]}"; do
  if [[ ! -x $build/bin/$program ]]; then
    echo "install: $build/bin/$program is missing; build it first (scripts/build.sh, or cmake --build $build)" >&2
    exit 1
  fi
done

mkdir -p "$prefix/bin" "$prefix/config" "$prefix/upload" "$prefix/routes"
# Results name the client; they are the user's alone.
chmod 0700 "$prefix/upload"
prefix=$(cd "$prefix" && pwd)
for program in "${required[@]}" "${optional[@]}"; do
  if [[ -x $build/bin/$program ]]; then
    install -m 0755 "$build/bin/$program" "$prefix/bin/$program"
  else
    echo "install: $program is not in $build/bin yet; skipped" >&2
  fi
done

if [[ ! -e $prefix/bin/deploy.ini ]]; then
  cat >"$prefix/bin/deploy.ini" <<'INI'
# The campus's servers and measuring points; key = value, "#" starts a comment.
# Without a line the client uses loopback, so it contacts nothing by accident.
# web_host = web.campus.example
# web_port = 8000
# realtime_host = rt.campus.example
# realtime_port = 9000
# carrier_resolver = 198.51.100.53
# default_destination = www.campus.example
INI
fi

if [[ $desktop -eq 1 ]]; then
  data=${XDG_DATA_HOME:-$HOME/.local/share}
  mkdir -p "$data/applications"
  # Exec quoting of the desktop entry format: the path in double quotes, with \ " ` $ escaped,
  # and every backslash doubled once more by the format's own string rules.
  exec_path=$(printf '%s' "$prefix/bin/zel" | sed 's/[\\"`$]/\\\\&/g')
  cat >"$data/applications/zel.desktop" <<ENTRY
[Desktop Entry]
Type=Application
Name=星岚校园感知
Comment=校园网络体验测试与诊断
Exec="$exec_path"
Icon=zel
Terminal=false
Categories=Network;Monitor;
ENTRY
  for size in 16 24 32 48 64 128 256; do
    mkdir -p "$data/icons/hicolor/${size}x${size}/apps"
    install -m 0644 "$root/skin/img/app_$size.png" "$data/icons/hicolor/${size}x${size}/apps/zel.png"
  done
  echo "install: menu entry $data/applications/zel.desktop and icon zel in $data/icons/hicolor"
fi
echo "install: installed into $prefix"
