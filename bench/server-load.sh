#!/usr/bin/env bash
# The listening servers under load on loopback, two builds side by side (before: another build's
# harvora-cli, after: this one's): wrk (Debian's package) with 2 threads and 50, then 1000
# connections for SECONDS each on the judge's echo and on serve's GET /proxy/random; requests/s and
# p99 of each. Then the judge holds IDLE connections that never send (from ten loopback addresses,
# so the per-client cap does not refuse them) and its RSS is read while they are open. Nothing
# leaves the machine; every server is stopped at the end. Run it under `flock -x /work/bench.lock`
# on a shared machine so that builds do not skew it.
# Usage: bench/server-load.sh BEFORE_BIN_DIR AFTER_BIN_DIR [SECONDS, default 10] [IDLE, default 10000]
set -euo pipefail
before=$(realpath "$1")
after=$(realpath "$2")
seconds=${3:-10}
idle=${4:-10000}
command -v wrk >/dev/null || { echo "wrk is not installed (apt-get install wrk)"; exit 1; }
# wrk's 1000 connections, the idle ones and the server's side of each.
ulimit -n "$(ulimit -Hn)"  # as high as this shell may go; 10,000 idle ones need about 10,100
work=$(mktemp -d)
server_pid=
cleanup() {
  [[ -n $server_pid ]] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# A pool of the demo harvest, its proxies all working with latencies, made by each build itself
# (the two may have different schema versions).
make_pool() {
  rm -f "$work"/pool.sqlite*
  "$1/harvora-cli" find --demo --db "$db" -q >/dev/null
  python3 - "$db" <<'PY'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
db.execute("UPDATE proxy SET check_count = 1, alive = 1, outcome = 'working', latency_ms = 20 + id % 2000")
db.commit()
PY
}
db=$work/pool.sqlite

port=$((20000 + $$ % 20000))
start() {  # BIN WHAT: starts the judge or serve on $port and waits until it answers
  local bin=$1 what=$2 path=/
  if [[ $what == judge ]]; then
    "$bin/harvora-cli" judge --listen "127.0.0.1:$port" >/dev/null 2>&1 &
  else
    "$bin/harvora-cli" serve --db "$db" --listen "127.0.0.1:$port" >/dev/null 2>&1 &
    path=/health
  fi
  server_pid=$!
  for _ in $(seq 100); do
    curl -sf "http://127.0.0.1:$port$path" >/dev/null 2>&1 && return
    sleep 0.1
  done
  echo "$what of $bin did not start"; exit 1
}
stop() {
  kill -INT "$server_pid" 2>/dev/null || true
  wait "$server_pid" 2>/dev/null || true
  server_pid=
  port=$((port + 1))
}
rss_mb() { awk '/VmRSS/ {printf "%.0f", $2 / 1024}' "/proc/$server_pid/status"; }
# wrk's summary as "requests/s p99"
load() {
  wrk -t2 -c"$1" -d"${seconds}s" --latency "$2" >"$work/wrk.txt" 2>&1 || true
  awk '/Requests\/sec/ {rate = $2} / 99%/ {p99 = $2} END {printf "%10.0f %10s", rate, p99}' "$work/wrk.txt"
}
hold_idle() {  # opens $idle silent connections, prints the server's RSS while they are open
  python3 - "$port" "$idle" "$server_pid" <<'PY'
import socket, sys, time
port, count, pid = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
held = []
deadline = time.time() + 30
for i in range(count):
    if time.time() > deadline:
        break
    s = socket.socket()
    s.bind((f"127.0.0.{2 + i % 10}", 0))
    s.settimeout(5)
    try:
        s.connect(("127.0.0.1", port))
        held.append(s)
    except OSError:
        s.close()
time.sleep(2)
rss = [l.split()[1] for l in open(f"/proc/{pid}/status") if l.startswith("VmRSS")][0]
alive = sum(1 for s in held if s.fileno() >= 0)
print(f"{alive} connections held, RSS {int(rss) // 1024} MB")
for s in held:
    s.close()
PY
}

printf '%-8s %-26s %10s %10s\n' build load requests/s p99
for side in before after; do
  bin=$before
  [[ $side == after ]] && bin=$after
  start "$bin" judge
  for c in 50 1000; do
    printf '%-8s %-26s %s\n' "$side" "judge -c$c" "$(load "$c" "http://127.0.0.1:$port/echo?x=1")"
  done
  printf '%-8s %-26s %s\n' "$side" "judge $idle idle" "$(hold_idle)"
  stop
  make_pool "$bin"
  start "$bin" serve
  for c in 50 1000; do
    printf '%-8s %-26s %s\n' "$side" "serve /proxy/random -c$c" "$(load "$c" "http://127.0.0.1:$port/proxy/random")"
  done
  printf '%-8s %-26s RSS %s MB\n' "$side" "serve after the load" "$(rss_mb)"
  stop
done
