#!/usr/bin/env bash
# The Debian package as a campus would use it (root, a machine of its own):
#   test_deb_package.sh build BUILD_DIR     scripts/package.sh on the build, lintian without
#                                           errors, desktop-file-validate on the menu entry
#   test_deb_package.sh install BUILD_DIR REFSERVER
#                                           dpkg -i, /etc/zel/deploy.ini at the reference server,
#                                           zel as a user made for the test, in a network
#                                           namespace where ICMP datagram sockets are closed to
#                                           everyone: registration, the segment test's echoes
#                                           answered through the capability, which zel then no
#                                           longer holds, its files only in the user's XDG
#                                           folders; then dpkg --purge and userdel, also on failure.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
mode=$1
build=$2

fail() { echo "FAIL: $*" >&2; exit 1; }

if [[ $mode == build ]]; then
  "$root/scripts/package.sh" --build "$build"
  deb=$(ls "$build"/zel_*.deb)
  lintian --fail-on error --tag-display-limit 0 "$deb"
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  dpkg-deb -x "$deb" "$scratch"
  desktop-file-validate "$scratch/usr/share/applications/zel.desktop"
  exit 0
fi

[[ $mode == install ]] || fail "unknown mode $mode"
refserver=$3
deb=$(ls "$build"/zel_*.deb)
user=zel-e2e-$$
netns=zel-e2e-$$
work=$(mktemp -d)
chmod 0755 "$work"
server_pid=
zel_pid=

cleanup() {
  [[ -n $zel_pid ]] && kill -9 "$zel_pid" 2>/dev/null
  [[ -n $server_pid ]] && kill -9 "$server_pid" 2>/dev/null
  # Whatever else of the test user still runs (netprobe, engines) goes before the user does.
  if id -u "$user" >/dev/null 2>&1; then
    for pid in $(pgrep -u "$user" || true); do kill -9 "$pid" 2>/dev/null || true; done
    userdel -r "$user" 2>/dev/null || true
  fi
  dpkg --purge zel >/dev/null 2>&1 || true
  ip netns del "$netns" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

if dpkg-query -W -f='${Status}' zel 2>/dev/null | grep -q installed; then
  fail "zel is installed on this machine already; the test would remove it"
fi
dpkg -i "$deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg -i"; }
for program in zel netprobe ping; do
  [[ $(getcap "/usr/lib/zel/$program") == *cap_net_raw=ep ]] || fail "/usr/lib/zel/$program has no cap_net_raw"
done
[[ -L /usr/bin/zel && -L /usr/bin/netprobe ]] || fail "zel and netprobe are not on /usr/bin"

useradd --create-home --shell /usr/sbin/nologin "$user"
home=$(getent passwd "$user" | cut -d: -f6)
find "$home" -mindepth 1 >"$work/skeleton"  # what useradd put there
# What a login gives the user (/run/user/UID); without it Qt makes one in /tmp.
runtime=$work/run
install -d -m 0700 -o "$user" -g "$user" "$runtime"
ip netns add "$netns"
ip -n "$netns" link set lo up
# The client measures only with a network: an adapter with an address and a default route,
# which lead nowhere (a link pair inside the namespace); every measured point is 127.0.0.1.
ip -n "$netns" link add zel0 type veth peer name zel1
ip -n "$netns" addr add 10.77.0.2/24 dev zel0
ip -n "$netns" link set zel1 up
ip -n "$netns" link set zel0 up
ip -n "$netns" route add default dev zel0
# A new namespace's default: no group may open an ICMP datagram socket, so only the
# capability can make the echoes work.
[[ $(ip netns exec "$netns" sysctl -n net.ipv4.ping_group_range) == $'1\t0' ]] ||
  fail "ICMP datagram sockets are open in the test namespace"

ip netns exec "$netns" "$refserver" --web 127.0.0.1:0 --realtime 127.0.0.1:0 --admin 127.0.0.1:0 \
  --db "$work/refserver.db" --autotask 0 --newest-version 9.0.0 --package "$work/never-fetched.zip" >"$work/server.out" 2>"$work/server.err" &
server_pid=$!
for _ in $(seq 300); do grep -qx ready "$work/server.out" && break; sleep 0.1; done
grep -qx ready "$work/server.out" || fail "the reference server did not start: $(cat "$work/server.err")"
port() { sed -n "s/^$1 .*:\([0-9]*\)$/\1/p" "$work/server.out"; }
token=$(cat "$(sed -n 's/^admin-token //p' "$work/server.out")")
stored() { ip netns exec "$netns" curl -sf -H "X-Admin-Token: $token" "http://127.0.0.1:$(port admin)/stored"; }

cat >/etc/zel/deploy.ini <<INI
web_host = 127.0.0.1
web_port = $(port web)
realtime_host = 127.0.0.1
realtime_port = $(port realtime)
carrier_resolver = 127.0.0.1
default_destination = 127.0.0.1
INI

as_user() {
  ip netns exec "$netns" runuser -u "$user" -- env -i HOME="$home" XDG_RUNTIME_DIR="$runtime" PATH=/usr/bin:/bin \
    LANG=C.UTF-8 QT_QPA_PLATFORM=offscreen "$@"
}
as_user zel >"$work/zel.out" 2>&1 &
as_user netprobe --json echo 127.0.0.1 >"$work/netprobe.out" 2>&1 &
netprobe_job=$!
for _ in $(seq 100); do zel_pid=$(pgrep -u "$user" -x zel || true); [[ -n $zel_pid ]] && break; sleep 0.1; done
[[ -n $zel_pid ]] || fail "zel did not start: $(cat "$work/zel.out")"

config=$home/.config/zel
state=$home/.local/state/zel
log() { cat "$state"/logs/*.log 2>/dev/null || true; }
for _ in $(seq 600); do
  log | grep -q "segment test: " && [[ -f $config/uninstall.sh ]] && break
  sleep 0.1
done
[[ -f $config/config.xml ]] || fail "no registration: $(log)"
uid=$(sed -n 's/.*uid=\([0-9A-Za-z-]*\).*/\1/p' "$config/config.xml" | head -1)
[[ $(stored | jq -r '.registrations[0].uid') == "$uid" ]] || fail "the server has no registration of $uid"
grep -q "uuid=$uid\"" "$config/uninstall.sh" || fail "uninstall.sh: $(cat "$config/uninstall.sh")"
log | grep -q "segment test: .*, destination 良好" || fail "the echoes to 127.0.0.1 were not answered: $(log)"
! log | grep -q "no ICMP socket" || fail "the client had no ICMP socket: $(log)"
[[ $(grep -Ec '^Cap(Inh|Prm|Eff|Amb):[[:space:]]+0+$' "/proc/$zel_pid/status") == 4 ]] ||
  fail "zel still holds a capability: $(grep ^Cap "/proc/$zel_pid/status")"
desktop-file-validate "$home/.config/autostart/zel.desktop" || fail "the autostart entry is not valid"
grep -q '^Exec="/usr/lib/zel/zel"$' "$home/.config/autostart/zel.desktop" || fail "the autostart entry runs another program"
log | grep -q "version 9.0.0.0 is offered; the package manager installs it" || fail "the newer version is not told: $(log)"

wait "$netprobe_job" || fail "netprobe echo as the user: $(cat "$work/netprobe.out")"
jq -e '.received > 0' "$work/netprobe.out" >/dev/null || fail "netprobe echo got no answer: $(cat "$work/netprobe.out")"

kill "$zel_pid"
for _ in $(seq 100); do kill -0 "$zel_pid" 2>/dev/null || break; sleep 0.1; done
zel_pid=
# The user's files: only in the XDG folders; nothing in the installation or shared folders.
outside=()
while IFS= read -r path; do
  [[ $path == "$runtime" || $path == "$runtime"/* ]] && continue  # the login's, and XDG's too
  case ${path#"$home"/} in
    .config | .config/zel | .config/zel/* | .config/autostart | .config/autostart/zel.desktop) ;;
    .local | .local/state | .local/state/zel | .local/state/zel/* | .cache | .cache/zel | .cache/zel/*) ;;
    *) grep -qxF "$path" "$work/skeleton" || outside+=("$path") ;;
  esac
done < <(find "$home" /usr/lib/zel /etc/zel /tmp /var/tmp /dev/shm -mindepth 1 -user "$user" 2>/dev/null)
[[ ${#outside[@]} -eq 0 ]] || fail "files of the user outside its XDG folders: ${outside[*]}"
[[ -n $(ls "$state/logs") ]] || fail "no log in $state/logs"
[[ $(stat -c %a "$config") == 700 && $(stat -c %a "$state") == 700 ]] || fail "the user's folders are open to others"

dpkg --purge zel >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg --purge"; }
[[ ! -e /etc/zel && ! -e /usr/lib/zel && ! -e /usr/bin/zel ]] || fail "the purge left files behind"
[[ -f $config/config.xml ]] || fail "the purge removed the user's configuration"
echo "ok"
