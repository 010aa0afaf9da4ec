#!/usr/bin/env bash
# The checker's figures, side by side in one run, everything on loopback (127.0.0.0/8) and bounded
# in time: a list of 10,000 proxies (80% refused, 10% black holes, 10% working elite forwarders
# to our judge), checked by harvora-cli check and by `curl --proxy` run by `xargs -P 64` over the
# same list; checks per second per class; the black holes' finish time against its bound; peak
# memory for 100,000 input lines; the latency reported against a delay the judge adds.
# Usage: bench/check-bench.sh [build-dir]   (needs harvora-cli built there, python3, curl)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cli=$(realpath "$build/bin/harvora-cli")
out=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$out"
}
trap cleanup EXIT

timeout_s=2     # whole-check time-out of every run here
inflight=512
judge_port=18181
"$cli" judge --listen 127.0.0.1:$judge_port 2>/dev/null & pids+=($!)
"$cli" judge --listen 127.0.0.1:$((judge_port + 1)) --delay-ms 50 2>/dev/null & pids+=($!)
mkfifo "$out/hold"
python3 bench/check_fixtures.py 1000 1000 "$out/holes.txt" "$out/working.txt" 600 <"$out/hold" >"$out/ready" & pids+=($!)
exec 9>"$out/hold"
for _ in $(seq 100); do grep -q ready "$out/ready" 2>/dev/null && break; sleep 0.1; done
# Refused: loopback addresses with nothing listening.
python3 -c "
for i in range(8000): print('127.1.%d.%d:9000' % (1 + i // 250, 1 + i % 250))" >"$out/refused.txt"
cat "$out/refused.txt" "$out/holes.txt" "$out/working.txt" | shuf --random-source=<(yes) >"$out/all.txt"

check() { # list -> seconds
  local start end
  start=$(date +%s.%N)
  "$cli" check -q --judge http://127.0.0.1:$judge_port/ --allow-private --protocols http --timeout $timeout_s \
    --connect-timeout $timeout_s --concurrency $inflight --format csv -o "$out/result.csv" "$1"
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}
curl_run() { # list -> seconds
  local start end
  start=$(date +%s.%N)
  xargs -P 64 -I{} curl -s -o /dev/null --max-time $timeout_s --proxy http://{} http://127.0.0.1:$judge_port/ \
    <"$1" || true
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}

printf '%-34s %10s %10s %10s\n' "list (entries)" "harvora s" "curl s" "ratio"
for name in refused working holes all; do
  n=$(wc -l <"$out/$name.txt")
  h=$(check "$out/$name.txt")
  c=$(curl_run "$out/$name.txt")
  printf '%-34s %10.2f %10.2f %9.1fx   harvora %.0f checks/s\n' "$name ($n)" "$h" "$c" "$(echo "$c / $h" | bc -l)" \
    "$(echo "$n / $h" | bc -l)"
  if [[ $name == holes ]]; then
    bound=$(echo "((($n + $inflight - 1) / $inflight) * $timeout_s * 1.1)" | bc -l)
    bound_retry=$(echo "(((2 * $n + $inflight - 1) / $inflight) * $timeout_s * 1.1)" | bc -l)
    printf '  black holes: %.2f s; bound without the retry %.2f s, with the one retry %.2f s\n' "$h" "$bound" "$bound_retry"
  fi
done
grep -c ',working,' "$out/result.csv" | xargs printf '  working found in the mixed list: %s of 1000\n'

# Peak memory for 100,000 input lines (refused loopback addresses).
python3 -c "
for i in range(100000): print('127.4.%d.%d:%d' % (i // 250 % 250, 1 + i % 250, 1000 + i // 62500))" >"$out/big.txt"
/usr/bin/time -f '%M' -o "$out/rss" "$cli" check -q --judge http://127.0.0.1:$judge_port/ --allow-private \
  --protocols http --timeout $timeout_s --format csv -o "$out/big.csv" "$out/big.txt"
printf '  peak RSS for 100,000 lines: %d MB\n' $(($(cat "$out/rss") / 1024))

# Latency with and without a 50 ms judge delay, through one elite forwarder.
one=$(head -1 "$out/working.txt")
lat() {
  echo "$one" | "$cli" check -q --judge "$1" --allow-private --protocols http --format json - |
    python3 -c 'import json,sys; print(json.load(sys.stdin)[0]["latency_ms"])'
}
a=$(lat http://127.0.0.1:$judge_port/)
b=$(lat http://127.0.0.1:$((judge_port + 1))/)
printf '  latency %.1f ms, with a 50 ms judge delay %.1f ms: difference %.1f ms\n' "$a" "$b" "$(echo "$b - $a" | bc -l)"
