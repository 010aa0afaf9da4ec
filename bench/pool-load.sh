#!/usr/bin/env bash
# GET /proxy/random under load: wrk (Debian's package) with 50 connections against
# `harvora-cli serve` on loopback, over a pool of a demo harvest whose proxies are all marked
# working with latencies; prints the rate, the latency percentiles and serve's RSS sampled during
# the run (first, highest, last). Nothing leaves the machine.
# Usage: bench/pool-load.sh BIN_DIR [seconds, default 600]
set -euo pipefail
bin=$(realpath "$1")
seconds=${2:-600}
work=$(mktemp -d)
serve_pid=
cleanup() {
  [[ -n $serve_pid ]] && kill "$serve_pid" 2>/dev/null && wait "$serve_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
command -v wrk >/dev/null || { echo "wrk is not installed (apt-get install wrk)"; exit 1; }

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
echo "serve RSS at start: $(rss) kB"
(
  for _ in $(seq $((seconds / 5))); do
    sleep 5
    rss >>"$work/rss.txt" || break
  done
) &
sampler=$!
wrk -t2 -c50 -d"${seconds}s" --latency "http://127.0.0.1:$port/proxy/random" | tee "$work/wrk.txt"
wait "$sampler" || true
echo "serve RSS over the run (kB): first $(head -1 "$work/rss.txt"), highest $(sort -n "$work/rss.txt" | tail -1), last $(tail -1 "$work/rss.txt") ($(wc -l <"$work/rss.txt") samples, every 5 s)"
