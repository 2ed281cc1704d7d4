#!/usr/bin/env bash
# The client's resident memory across many tests: the real client (offscreen) and the reference
# server on 127.0.0.1, the server pushing one test after the other through the realtime channel
# (the automatic test keeps at least a minute between runs, pushed tests have no such floor).
# Prints the client's VmRSS after the first test and after each later one, then the growth.
#   bench/zel_memory.sh [TESTS] [GAP]
# TESTS later tests after the first (default 60), GAP seconds between the end of one and the
# push of the next (default 2). Needs a build in build/ (scripts/build.sh). Everything it starts
# is stopped at its end or on Ctrl+C; its files stay in build/bench-memory/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tests=${1:-60}
gap=${2:-2}
work=$root/build/bench-memory

for program in refserver zel; do
  [[ $program == refserver ]] && path=$root/build/tools/refserver/refserver || path=$root/build/bin/$program
  [[ -x $path ]] || { echo "zel_memory: $path is missing; build first (scripts/build.sh)" >&2; exit 1; }
done

source "$root/scripts/started_programs.sh"
trap 'exit 130' INT TERM

rm -rf "$work"
"$root/scripts/install.sh" "$work" >/dev/null
setsid "$root/build/tools/refserver/refserver" --db "$work/refserver.db" --autotask 0 \
  --web 127.0.0.1:0 --realtime 127.0.0.1:0 --admin 127.0.0.1:0 >"$work/refserver.out" 2>"$work/refserver.log" &
server_pid=$!
for _ in $(seq 300); do grep -qsx ready "$work/refserver.out" && break; sleep 0.1; done
grep -qsx ready "$work/refserver.out" || { echo "zel_memory: the server did not start; see $work/refserver.log" >&2; exit 1; }
port() { sed -n "s/^$1 .*://p" "$work/refserver.out"; }
printf 'web_host = 127.0.0.1\nweb_port = %s\nrealtime_host = 127.0.0.1\nrealtime_port = %s\ncarrier_resolver = 127.0.0.1\ndefault_destination = 127.0.0.1\n' \
  "$(port web)" "$(port realtime)" >"$work/bin/deploy.ini"

mkdir -p -m 0700 "$work/run"
setsid env QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/config-home" \
  XDG_CACHE_HOME="$work/cache" \
  "$work/bin/zel" >"$work/zel.out" 2>&1 &
client_pid=$!

# With the server's token, which curl reads from its standard input, out of the process list.
admin() { printf 'header = "X-Admin-Token: %s"\n' "$(<"$(sed -n 's/^admin-token //p' "$work/refserver.out")")" |
  curl -sS --max-time 10 -K - "$@"; }
ended() { cat "$work"/bin/logs/* 2>/dev/null | grep -c "the pushed test RT-.* has ended" || true; }
rss() { awk '/^VmRSS:/ { print $2 }' "/proc/$client_pid/status"; }
# Pushes test n and waits for its end.
run_test() {
  local end=$((SECONDS + 180))
  admin -X POST "http://127.0.0.1:$(port admin)/push?uid=$uid&type=pushtask" >/dev/null
  until (($(ended) >= $1)); do
    kill -0 "$client_pid" 2>/dev/null || { echo "zel_memory: the client ended; see $work/zel.out" >&2; exit 1; }
    ((SECONDS < end)) || { echo "zel_memory: test $1 did not end; see $work/bin/logs" >&2; exit 1; }
    sleep 0.2
  done
}

configured_uid() { sed -n 's/.*<account [^>]*uid="\([^"]*\)".*/\1/p' "$work/config/config.xml" 2>/dev/null; }
end=$((SECONDS + 120))
until uid=$(configured_uid) && [[ -n $uid ]] && admin "http://127.0.0.1:$(port admin)/clients" | grep -qx "$uid"; do
  ((SECONDS < end)) || { echo "zel_memory: the client did not log in; see $work/bin/logs" >&2; exit 1; }
  sleep 0.2
done

echo "$tests tests after the first, ${gap}s apart, each pushed by the server"
run_test 1
first=$(rss)
peak=$first
printf '%6s %10s\n' test "VmRSS kB"
printf '%6d %10d\n' 1 "$first"
for n in $(seq 2 $((tests + 1))); do
  sleep "$gap"
  run_test "$n"
  now=$(rss)
  ((now > peak)) && peak=$now
  printf '%6d %10d\n' "$n" "$now"
done
echo "after the first test: $first kB; after test $((tests + 1)): $now kB (growth $((now - first)) kB); peak $peak kB"
echo "VmHWM $(awk '/^VmHWM:/ { print $2 }' "/proc/$client_pid/status") kB"
