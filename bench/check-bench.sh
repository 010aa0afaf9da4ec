#!/usr/bin/env bash
# The checker's figures, side by side in one run, everything on loopback (127.0.0.0/8) and bounded
# in time. Lists: 8,000 refused (nothing listens), 1,000 black holes (connections completed by
# the kernel, never answered), 1,000 working proxies (eight squid processes, 125 loopback
# addresses each, forwarding to our judge), and the 10,000 of them mixed. Each list is checked by
# harvora-cli check and, on every 10th entry, by `curl --proxy` run by `xargs -P 64` (one process
# per check makes the whole lists take minutes; rates are compared); the refused list also by
# check_raw_connect, a bare non-blocking connect loop. Then: the black holes' time against
# ceil(N / in-flight) x time-out x 1.1, peak memory for 100,000 input lines, and the latency
# reported with and without a delay the judge adds. Results go to no pool (--no-db).
# Usage: bench/check-bench.sh [build-dir]   (needs harvora-cli built there, squid, python3, curl, cc)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cli=$(realpath "$build/bin/harvora-cli")
out=$(mktemp -d)
chmod 755 "$out"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$out"
}
trap cleanup EXIT

timeout_s=2     # connect and whole-check time-out of every run here
inflight=512    # the checker's default
judge_port=18181
squids=8        # squid serves at most 128 http_port lines: 8 x 125 addresses
per_squid=125
sample=10       # curl checks every 10th entry of a list

echo "check-bench, $(date -u '+%F %T') UTC, $(nproc) cores; uptime:$(uptime)"
cc -O2 -o "$out/raw_connect" bench/check_raw_connect.c

"$cli" judge --listen 127.0.0.1:$judge_port 2>/dev/null & pids+=($!)
"$cli" judge --listen 127.0.0.1:$((judge_port + 1)) --delay-ms 50 2>/dev/null & pids+=($!)

mkfifo "$out/hold"
python3 bench/check_fixtures.py 1000 "$out/holes.txt" 900 <"$out/hold" >"$out/ready" & pids+=($!)
exec 9>"$out/hold"

: >"$out/working.txt"
for k in $(seq 1 $squids); do
  dir=$out/squid$k
  mkdir -p "$dir" && chmod 777 "$dir"  # squid drops to its own user
  {
    for j in $(seq 1 $per_squid); do
      echo "http_port 127.3.$k.$j:8080"
      echo "127.3.$k.$j:8080" >>"$out/working.txt"
    done
    # Elite (nothing added), no cache, no logs, no pinger: a forwarder and nothing else.
    printf '%s\n' "http_access allow all" "cache deny all" "cache_mem 8 MB" "access_log none" "via off" \
      "forwarded_for delete" "pinger_enable off" "max_filedescriptors 8192" "shutdown_lifetime 0 seconds" \
      "cache_log $dir/cache.log" "pid_filename $dir/squid.pid" "coredump_dir $dir"
  } >"$dir/squid.conf"
  squid -N -f "$dir/squid.conf" >"$dir/out.log" 2>&1 & pids+=($!)
done
ready() { (exec 3<>"/dev/tcp/$1/$2") 2>/dev/null; }
for _ in $(seq 200); do
  all=1
  for k in $(seq 1 $squids); do ready 127.3.$k.$per_squid 8080 || all=0; done
  grep -q ready "$out/ready" 2>/dev/null || all=0
  ((all)) && break
  sleep 0.1
done

python3 -c "
for i in range(8000): print('127.1.%d.%d:9000' % (1 + i // 250, 1 + i % 250))" >"$out/refused.txt"
cat "$out/refused.txt" "$out/holes.txt" "$out/working.txt" | shuf --random-source=<(yes) >"$out/all.txt"

seconds_of() { # command... -> seconds it took
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}
check() { # list csv-out
  "$cli" check -q --no-db --judge http://127.0.0.1:$judge_port/ --allow-private --protocols http \
    --timeout $timeout_s --connect-timeout $timeout_s --concurrency $inflight --format csv -o "$2" "$1"
}
curl_all() { # list
  xargs -P 64 -I{} curl -s -o /dev/null --max-time $timeout_s --proxy http://{} http://127.0.0.1:$judge_port/ \
    <"$1" || true
}
raw() { # list
  "$out/raw_connect" $inflight $((timeout_s * 1000)) <"$1"
}

printf '\n%-18s %11s %10s %13s %10s %9s %14s\n' "list (entries)" "harvora s" "checks/s" "curl sample" "checks/s" \
  "ratio" "raw connect/s"
for name in refused working holes all; do
  n=$(wc -l <"$out/$name.txt")
  awk "NR % $sample == 1" "$out/$name.txt" >"$out/$name.sample"
  m=$(wc -l <"$out/$name.sample")
  h=$(seconds_of check "$out/$name.txt" "$out/$name.csv")
  c=$(seconds_of curl_all "$out/$name.sample")
  rate_h=$(echo "$n / $h" | bc -l)
  rate_c=$(echo "$m / $c" | bc -l)
  floor=""
  if [[ $name == refused ]]; then
    r=$(seconds_of raw "$out/$name.txt")
    floor=$(printf '%.0f' "$(echo "$n / $r" | bc -l)")
  fi
  printf '%-18s %11.2f %10.0f %8d in %.1fs %8.0f %8.1fx %14s\n' "$name ($n)" "$h" "$rate_h" "$m" "$c" "$rate_c" \
    "$(echo "$rate_h / $rate_c" | bc -l)" "$floor"
  eval "seconds_$name=$h"
done
echo "raw connect loop on the refused list: $(raw "$out/refused.txt")"
for name in refused working holes all; do
  printf '  %-8s outcomes: %s\n' "$name" "$(cut -d, -f3 "$out/$name.csv" | tail -n +2 | sort | uniq -c | xargs)"
done
bound=$(echo "((1000 + $inflight - 1) / $inflight) * $timeout_s * 1.1" | bc)
printf '  black holes: 1000 in %.2f s; bound ceil(1000/%d) x %d s x 1.1 = %.2f s\n' "$seconds_holes" $inflight \
  $timeout_s "$bound"

# Peak memory for 100,000 input lines (refused loopback addresses).
python3 -c "
for i in range(100000): print('127.4.%d.%d:%d' % (i // 250 % 250, 1 + i % 250, 1000 + i // 62500))" >"$out/big.txt"
start=$(date +%s.%N)
/usr/bin/time -f '%M' -o "$out/rss" "$cli" check -q --no-db --judge http://127.0.0.1:$judge_port/ --allow-private \
  --protocols http --timeout $timeout_s --format csv -o "$out/big.csv" "$out/big.txt"
end=$(date +%s.%N)
printf '  100,000 lines: peak RSS %d MB, %.2f s\n' $(($(cat "$out/rss") / 1024)) "$(echo "$end - $start" | bc -l)"

# Latency through 20 of the squid addresses, with and without a 50 ms judge delay (medians).
head -20 "$out/working.txt" >"$out/twenty.txt"
latency() {
  "$cli" check -q --no-db --judge "$1" --allow-private --protocols http --format json "$out/twenty.txt" |
    python3 -c 'import json,statistics,sys; print(statistics.median(r["latency_ms"] for r in json.load(sys.stdin)))'
}
a=$(latency http://127.0.0.1:$judge_port/)
b=$(latency http://127.0.0.1:$((judge_port + 1))/)
printf '  latency (median of 20) %.1f ms, with a 50 ms judge delay %.1f ms: the delay reads as %.1f ms\n' "$a" "$b" \
  "$(echo "$b - $a" | bc -l)"
echo "uptime at the end:$(uptime)"
