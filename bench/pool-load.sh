#!/usr/bin/env bash
# serve under load, on loopback, over a pool of a demo harvest whose proxies are all marked
# working with latencies. Two ways:
#  - full speed (no RATE): wrk (Debian's package) with 50 connections on GET /proxy/random for
#    SECONDS; prints the rate and the latency percentiles;
#  - paced (RATE requests a second): 50 kept-alive connections of a bounded loop of our own, 98 of
#    100 requests GET /proxy/random, 1 GET /proxies (500 rows as JSON), 1 GET /stats, so a long
#    run does not take the machine from others.
# Either way serve's RSS is sampled every 10 s and printed: start, each minute, end. Nothing leaves
# the machine; serve is stopped at the end.
# Usage: bench/pool-load.sh BIN_DIR [SECONDS, default 600] [RATE]
set -euo pipefail
bin=$(realpath "$1")
seconds=${2:-600}
rate=${3:-}
work=$(mktemp -d)
serve_pid=
sampler=
cleanup() {
  [[ -n $sampler ]] && kill "$sampler" 2>/dev/null
  [[ -n $serve_pid ]] && kill "$serve_pid" 2>/dev/null && wait "$serve_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
[[ -n $rate ]] || command -v wrk >/dev/null || { echo "wrk is not installed (apt-get install wrk)"; exit 1; }

db=$work/pool.sqlite
"$bin/harvora-cli" find --demo --db "$db" -q >/dev/null
python3 - "$db" <<'PY'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
db.execute("UPDATE proxy SET check_count = 1, alive = 1, outcome = 'working', latency_ms = 20 + id % 2000")
db.commit()
print("working proxies:", db.execute("SELECT count(*) FROM proxy WHERE alive = 1").fetchone()[0])
PY

port=$((20000 + $$ % 20000))
"$bin/harvora-cli" serve --db "$db" --listen "127.0.0.1:$port" 2>"$work/serve.log" &
serve_pid=$!
for _ in $(seq 50); do
  curl -sf "http://127.0.0.1:$port/health" >/dev/null 2>&1 && break
  sleep 0.1
done

rss() { awk '/VmRSS/ {print $2}' "/proc/$serve_pid/status"; }
echo "uptime: $(uptime)"
(
  start=$(date +%s)
  while :; do
    echo "$(($(date +%s) - start)) $(rss)" >>"$work/rss.txt" || break
    sleep 10
  done
) &
sampler=$!

if [[ -z $rate ]]; then
  wrk -t2 -c50 -d"${seconds}s" --latency "http://127.0.0.1:$port/proxy/random"
else
  python3 - "$port" "$seconds" "$rate" <<'PY'
import http.client, sys, threading, time
port, seconds, rate = int(sys.argv[1]), float(sys.argv[2]), float(sys.argv[3])
connections = 50
paths = ["/proxy/random"] * 98 + ["/proxies?alive=1&format=json&limit=500", "/stats"]
counts = {"ok": 0, "failed": 0}
lock = threading.Lock()
start = time.monotonic()

def client(index):
    # Each connection sends every 50th request of the schedule: at most rate * seconds in all.
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=5)
    interval = connections / rate
    n = 0
    while True:
        due = start + index / rate + n * interval
        if due - start >= seconds:
            break
        time.sleep(max(0.0, due - time.monotonic()))
        path = paths[(index + n * connections) % len(paths)]
        try:
            connection.request("GET", path)
            answer = connection.getresponse()
            answer.read()
            good = answer.status == 200
        except (OSError, http.client.HTTPException):
            good = False
            connection.close()
            connection = http.client.HTTPConnection("127.0.0.1", port, timeout=5)
        with lock:
            counts["ok" if good else "failed"] += 1
        n += 1

threads = [threading.Thread(target=client, args=(i,)) for i in range(connections)]
for thread in threads:
    thread.start()
for thread in threads:
    thread.join()
took = time.monotonic() - start
print(f"paced load: {counts['ok']} answered, {counts['failed']} failed in {took:.0f} s "
      f"({counts['ok'] / took:.0f} requests/s asked {rate:.0f})")
PY
fi
echo "$seconds $(rss)" >>"$work/rss.txt"
kill "$sampler" 2>/dev/null || true
sampler=
echo "serve RSS (kB), start / each minute / end:"
awk '{if ($1 == 0 || int($1 / 60) != minute) printf "  %4d s %7d\n", $1, $2; minute = int($1 / 60); last = $0}
  END {split(last, f, " "); printf "  %4d s %7d (end)\n", f[1], f[2]}' "$work/rss.txt"
awk 'NR == 1 {first = $2} {last = $2; if ($2 > high) high = $2} END {printf "  first %d, highest %d, last %d (%d samples)\n", first, high, last, NR}' "$work/rss.txt"
