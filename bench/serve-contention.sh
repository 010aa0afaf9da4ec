#!/usr/bin/env bash
# GET /proxy/random of two builds of serve side by side, over a pool of ROWS working proxies
# (default 1,000,000): alone, then while four clients loop on GET /stats (each a count over the
# whole pool). wrk (Debian's package) drives both on loopback, 4 connections on /proxy/random;
# the table shows its rate and latency percentiles and how many /stats answers came meanwhile.
# Each build serves a copy of the same file and is stopped at the end; nothing leaves the machine.
# Usage: bench/serve-contention.sh BEFORE_BIN_DIR AFTER_BIN_DIR [ROWS] [SECONDS, default 20]
set -euo pipefail
before=$(realpath "$1")
after=$(realpath "$2")
rows=${3:-1000000}
seconds=${4:-20}
here=$(dirname "$(realpath "$0")")
work=$(mktemp -d)
serve_pid=
cleanup() {
  [[ -n $serve_pid ]] && kill "$serve_pid" 2>/dev/null && wait "$serve_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
for tool in wrk curl python3; do
  command -v $tool >/dev/null || { echo "$tool is not installed"; exit 1; }
done

# Made by the older build, so that both can open it (the newer upgrades its copy).
"$before/harvora-cli" find --demo --db "$work/pool.sqlite" -q >/dev/null
python3 "$here/million_pool.py" "$work/pool.sqlite" "$rows"

# "requests/s p50 p99 max" of a wrk report, times in ms.
wrk_figures() {
  awk 'function ms(t) { if (t ~ /us$/) return t / 1000; if (t ~ /ms$/) return t + 0; if (t ~ /s$/) return t * 1000
                        return t }
       /^ +Latency +[0-9]/ { max = ms($4) }
       /^ +50% / { p50 = ms($2) }
       /^ +99% / { p99 = ms($2) }
       /^Requests\/sec:/ { rate = $2 }
       END { printf "%.0f %.2f %.2f %.0f\n", rate, p50, p99, max }' "$1"
}

# wrk counts no request still waiting when its time ends, so a stall that lasts to the end goes
# unseen: one curl after another beside it, each waited for, gives the slowest single answer (ms).
slowest() {
  local url=$1 out=$2 end=$((SECONDS + seconds)) n=0
  while ((SECONDS < end && n < 100000)); do
    curl -s -o /dev/null --max-time 60 -w '%{time_total}\n' "$url" >>"$out" || true
    n=$((n + 1))
  done
}

declare -A figure
measure() {
  local name=$1 bin=$2
  cp "$work/pool.sqlite" "$work/$name.sqlite"
  local port=$((20000 + ($$ + ${#name}) % 20000))
  "$bin/harvora-cli" serve --db "$work/$name.sqlite" --listen "127.0.0.1:$port" 2>"$work/$name.log" &
  serve_pid=$!
  # The first /health waits for the working set's first snapshot.
  for _ in $(seq 600); do
    curl -sf --max-time 60 "http://127.0.0.1:$port/health" >/dev/null 2>&1 && break
    kill -0 "$serve_pid" 2>/dev/null || { echo "$name: serve ended:"; cat "$work/$name.log"; exit 1; }
    sleep 0.1
  done
  local url="http://127.0.0.1:$port"
  wrk -t1 -c4 -d"${seconds}s" --timeout 30s --latency "$url/proxy/random" >"$work/$name-alone.txt"
  wrk -t1 -c4 -d"$((seconds + 2))s" --timeout 30s "$url/stats" >"$work/$name-stats.txt" &
  local stats=$!
  sleep 1
  slowest "$url/proxy/random" "$work/$name-curl.txt" &
  local probe=$!
  wrk -t1 -c4 -d"${seconds}s" --timeout 30s --latency "$url/proxy/random" >"$work/$name-loaded.txt"
  wait "$stats" "$probe"
  figure[$name alone]=$(wrk_figures "$work/$name-alone.txt")
  figure[$name loaded]=$(wrk_figures "$work/$name-loaded.txt")
  figure[$name stats]=$(awk '/requests in/ {print $1}' "$work/$name-stats.txt")
  figure[$name curl]=$(awk '$1 > high {high = $1} END {printf "%.0f", high * 1000}' "$work/$name-curl.txt")
  kill "$serve_pid"
  wait "$serve_pid" 2>/dev/null || true
  serve_pid=
}
measure before "$before"
measure after "$after"

echo "uptime: $(uptime)"
echo "GET /proxy/random over $rows working proxies, 4 connections, ${seconds} s each"
printf '%-34s %21s %21s\n' "" before after
row() {
  local label=$1 field=$2 kind=$3
  printf '%-34s %21s %21s\n' "$label" "$(cut -d' ' -f"$field" <<<"${figure[before $kind]}")" \
    "$(cut -d' ' -f"$field" <<<"${figure[after $kind]}")"
}
for kind in alone loaded; do
  [[ $kind == alone ]] && echo "alone:" || echo "while 4 clients loop on GET /stats:"
  row "  requests/s" 1 "$kind"
  row "  latency p50 ms" 2 "$kind"
  row "  latency p99 ms" 3 "$kind"
  row "  latency max ms" 4 "$kind"
done
printf '%-34s %21s %21s\n' "  slowest single answer (curl) ms" "${figure[before curl]}" "${figure[after curl]}"
printf '%-34s %21s %21s\n' "  GET /stats answered meanwhile" "${figure[before stats]}" "${figure[after stats]}"
