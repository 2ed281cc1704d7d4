#!/usr/bin/env bash
# The client against the bundled reference server, everything on 127.0.0.1: installs what is
# missing, builds, installs into build/demo/, starts the reference server with a fresh database
# and the client pointed at it, and follows the client through its registration, the segment
# test, the automatic advanced test (a minute after start) and a test pushed through the
# realtime channel. Then it prints what the server stored and stops everything it started,
# as it does on Ctrl+C.
#   scripts/demo.sh [--stay] [--tls]
# With DISPLAY or WAYLAND_DISPLAY set the client shows its window; without, it runs offscreen and
# saves a picture of each page it shows in build/demo/screenshots/. --stay keeps the client and
# the server running at the end until Ctrl+C. --tls puts the web and realtime servers in TLS
# with a throwaway CA and certificate made in build/demo/tls/, which deploy.ini tells the client
# to trust.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
demo=$root/build/demo
stay=0
tls=0
for argument in "$@"; do
  case $argument in
    --stay) stay=1 ;;
    --tls) tls=1 ;;
    -h | --help) sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "usage: scripts/demo.sh [--stay] [--tls]" >&2; exit 2 ;;
  esac
done

say() { printf '\n== %s\n' "$*"; }

source "$root/scripts/started_programs.sh"
trap 'echo; echo "demo: stopped"; exit 130' INT TERM

# Fails with the last lines of `log` when `condition` does not hold within `seconds`.
await() {  # seconds, what, log, condition...
  local seconds=$1 what=$2 log=$3
  shift 3
  local end=$((SECONDS + seconds))
  until "$@"; do
    if ((SECONDS >= end)); then
      echo "demo: no $what after ${seconds}s; the last lines of $log:" >&2
      if [[ -d $log ]]; then tail -n 20 "$log"/* >&2 || true; else tail -n 20 "$log" >&2 || true; fi
      exit 1
    fi
    if [[ -n $server_pid ]] && ! kill -0 "$server_pid" 2>/dev/null; then
      echo "demo: the reference server ended; see $demo/refserver.log" >&2
      exit 1
    fi
    sleep 0.5
  done
}

client_log() { cat "$demo"/bin/logs/* 2>/dev/null || true; }
logged() { client_log | grep -q -- "$1"; }
# On the admin endpoint (127.0.0.1 only) with the server's token, which curl reads from its
# standard input so that it never shows in the process list.
admin() { printf 'header = "X-Admin-Token: %s"\n' "$(<"$token_file")" | curl -sS --max-time 10 -K - "$@"; }

say "installing what is missing and building"
"$root/scripts/setup.sh"
"$root/scripts/build.sh" build

say "installing into ${demo#"$root"/}"
rm -rf "$demo"  # a fresh client, database and set of screenshots every time
"$root/scripts/install.sh" "$demo"

server_tls=() client_tls="" scheme=http
if ((tls)); then
  say "a throwaway CA and a certificate for 127.0.0.1 in ${demo#"$root"/}/tls"
  mkdir -p "$demo/tls"
  (
    cd "$demo/tls"
    ec=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)
    openssl req -x509 "${ec[@]}" -keyout ca.key -out ca.pem -subj /CN=zel-demo-ca -days 2 2>/dev/null
    openssl req "${ec[@]}" -keyout server.key -out server.csr -subj /CN=127.0.0.1 2>/dev/null
    echo "subjectAltName=IP:127.0.0.1,DNS:localhost" >san.ext
    openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -set_serial 1 -days 2 -extfile san.ext \
      -out server.pem 2>/dev/null
    chmod 0600 ca.key server.key
  )
  server_tls=(--tls-cert "$demo/tls/server.pem" --tls-key "$demo/tls/server.key")
  client_tls=$'web_tls = 1\nrealtime_tls = 1\ntls_ca = '"$demo/tls/ca.pem"
  scheme=https
fi

# Each program runs in a session of its own, so Ctrl+C reaches only this script, which then
# stops them in order.
say "starting the reference server on 127.0.0.1"
setsid "$root/build/tools/refserver/refserver" --db "$demo/refserver.db" --autotask 1 "${server_tls[@]}" \
  --web 127.0.0.1:0 --realtime 127.0.0.1:0 --admin 127.0.0.1:0 >"$demo/refserver.out" 2>"$demo/refserver.log" &
server_pid=$!
await 30 "ready line from the server" "$demo/refserver.log" grep -qsx ready "$demo/refserver.out"
listener() { sed -n "s/^$1 //p" "$demo/refserver.out"; }
web=$(listener web) realtime=$(listener realtime) admin_at=$(listener admin) token_file=$(listener admin-token)
echo "web $scheme://$web, realtime $realtime$( ((tls)) && echo " in TLS"), admin $admin_at; its log: ${demo#"$root"/}/refserver.log"
cat >"$demo/bin/deploy.ini" <<INI
# Written by scripts/demo.sh: everything on this machine.
web_host = 127.0.0.1
web_port = ${web##*:}
realtime_host = 127.0.0.1
realtime_port = ${realtime##*:}
carrier_resolver = 127.0.0.1
default_destination = 127.0.0.1
$client_tls
INI

say "starting the client"
# A runtime, configuration and cache folder of its own: its instance socket, its autostart entry
# and any update package stay under build/demo, never in the user's own.
mkdir -p -m 0700 "$demo/run"
client_env=(XDG_RUNTIME_DIR="$demo/run" XDG_CONFIG_HOME="$demo/config-home" XDG_CACHE_HOME="$demo/cache")
if [[ -n ${WAYLAND_DISPLAY:-} || -n ${DISPLAY:-} ]]; then
  # The compositor's socket is named relative to the runtime folder.
  if [[ -n ${WAYLAND_DISPLAY:-} && $WAYLAND_DISPLAY != /* && -n ${XDG_RUNTIME_DIR:-} ]]; then
    ln -s "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" "$demo/run/$WAYLAND_DISPLAY"
  fi
  echo "with its window on your desktop: it starts in the tray (click the icon) or minimised"
  shots=
else
  shots=$demo/screenshots
  client_env+=(QT_QPA_PLATFORM=offscreen ZEL_SCREENSHOTS="$shots")
  echo "offscreen (no DISPLAY or WAYLAND_DISPLAY): pictures of its pages go to ${shots#"$root"/}"
fi
setsid env "${client_env[@]}" "$demo/bin/zel" >"$demo/zel.out" 2>&1 &
client_pid=$!
log_name=$demo/bin/logs

await 60 "registration" "$demo/zel.out" test -s "$demo/config/config.xml"
uid=$(sed -n 's/.*<account [^>]*uid="\([^"]*\)".*/\1/p' "$demo/config/config.xml")
echo "registered as $uid: ${demo#"$root"/}/config/config.xml and bin/uninstall.sh written"
connected() { admin "http://$admin_at/clients" | grep -qx "$uid"; }
await 60 "realtime login of $uid" "$demo/refserver.log" connected
echo "its realtime channel is logged in"

say "the segment test"
await 120 "segment test" "$log_name" logged "segment test:"
client_log | grep -o "segment test:.*\[" | tail -n 1 | sed 's/ \[$//'

say "the automatic advanced test (after the client's one-minute count-down)"
await 180 "rated automatic test" "$demo/refserver.log" logged "rated "
automatic=$(client_log | grep -o "test [^ ]* rated [^[]*" | tail -n 1 | sed "s/ *$//")
echo "$automatic"

say "a test pushed through the realtime channel"
admin -X POST "http://$admin_at/push?uid=$uid&type=pushtask"
await 120 "end of the pushed test" "$log_name" logged "the pushed test RT-.* has ended"
client_log | grep -o "the pushed test RT-[^ ]* has ended" | tail -n 1

say "what the server stored"
stored=$(admin "http://$admin_at/stored")
jq -r '"registrations: " + ([.registrations[] | .uid + " (" + .hardware_address + ")"] | join(", "))' <<<"$stored"
echo "uploads per test id:"
jq -r '.uploads | group_by(.test_id)[] |
  "  \(.[0].test_id): \(length) uploads, " + ([.[] | "\(.gid)/\(.tid) \((.result | capture("status=(?<s>[a-z]+)") | .s) // "?")"] | join(", "))' <<<"$stored"
echo "verdicts:"
jq -r '.verdicts[] | "  \(.test_id) \(.gid): \(.qoe) points, \(.kpi)"' <<<"$stored"
echo "user actions: $(jq -r '[.user_actions[].action] | join(", ")' <<<"$stored")"

if [[ -n $shots ]]; then
  say "screenshots in ${shots#"$root"/}"
  ls -C "$shots"
fi
echo
echo "the client's log: ${log_name#"$root"/}/; the server's: ${demo#"$root"/}/refserver.log"
if ((stay)); then
  echo "the client and the server keep running; Ctrl+C ends them"
  wait "$client_pid" || true
fi
