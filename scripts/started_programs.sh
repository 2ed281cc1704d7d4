# Sourced by the scripts that start the reference server and the client, each in a session of
# its own so that Ctrl+C reaches only the script: they put the pids in server_pid and
# client_pid, and whatever ends the script stops both, the client first.
server_pid=
client_pid=
stop_all() {
  local pid
  for pid in $client_pid $server_pid; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in $client_pid $server_pid; do wait "$pid" 2>/dev/null || true; done
  client_pid= server_pid=
}
trap stop_all EXIT
