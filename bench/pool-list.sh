#!/usr/bin/env bash
# `harvora-cli pool list` and `GET /proxies` over a pool of ROWS stored proxies (default
# 1,000,000, all in the working set with latencies, each listed by one of 30 sources), side by
# side in one run with the raw floors over the same rows: the sqlite3 shell printing JSON, and a
# bare C loop over the same SELECT. Wall and CPU seconds of each, then the ratios. serve listens
# on loopback only and is stopped at the end.
# Usage: bench/pool-list.sh BIN_DIR [rows]
set -euo pipefail
bin=$(realpath "$1")
rows=${2:-1000000}
here=$(dirname "$(realpath "$0")")
work=$(mktemp -d)
serve_pid=
cleanup() {
  [[ -n $serve_pid ]] && kill "$serve_pid" 2>/dev/null && wait "$serve_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
for tool in sqlite3 cc curl python3; do
  command -v $tool >/dev/null || { echo "$tool is not installed"; exit 1; }
done

# The schema comes from the program itself (a demo harvest on the loopback test web); its rows
# are then replaced by the generated ones.
db=$work/pool.sqlite
"$bin/harvora-cli" find --demo --db "$db" -q >/dev/null
python3 "$here/million_pool.py" "$db" "$rows"

raw=$work/raw-select
cc -O2 -o "$raw" "$here/pool_raw_select.c" -lsqlite3

# "wall user+sys" seconds of one command, its output thrown away.
measure() {
  local times
  times=$( { TIMEFORMAT='%R %U %S'; time "$@" >/dev/null; } 2>&1 | tail -1)
  awk '{printf "%.3f %.3f\n", $1, $2 + $3}' <<<"$times"
}
select_sql="SELECT address, latency_ms FROM proxy WHERE alive = 1 ORDER BY latency_ms, id"
json_sql="SELECT p.address, 'working' AS state, p.latency_ms, p.anonymity, p.anonymity_header AS revealing_header, p.protocols,
  p.country, p.exit_address, p.outcome, p.last_check, p.first_seen, p.last_seen, p.times_seen,
  (SELECT group_concat(s.name) FROM proxy_source ps JOIN source s ON s.id = ps.source_id WHERE ps.proxy_id = p.id)
    AS sources
  FROM proxy p WHERE p.alive = 1 ORDER BY p.latency_ms, p.id"

port=$((20000 + $$ % 20000))
"$bin/harvora-cli" serve --db "$db" --listen "127.0.0.1:$port" 2>"$work/serve.log" &
serve_pid=$!
for _ in $(seq 50); do
  curl -sf "http://127.0.0.1:$port/health" >/dev/null 2>&1 && break
  sleep 0.1
done
api_rows=100000  # the most one answer of GET /proxies holds

echo "uptime: $(uptime)"
printf '%-52s %9s %9s\n' "$rows working proxies" "wall s" "CPU s"
declare -A wall cpu
run() {
  local name=$1
  shift
  read -r "wall[$name]" "cpu[$name]" < <(measure "$@")
  printf '%-52s %9s %9s\n' "$name" "${wall[$name]}" "${cpu[$name]}"
}
run "pool list --alive --format json" "$bin/harvora-cli" pool list --db "$db" --alive --format json
run "pool list --alive --format csv" "$bin/harvora-cli" pool list --db "$db" --alive --format csv
run "pool list --alive (txt)" "$bin/harvora-cli" pool list --db "$db" --alive
run "raw: sqlite3 -json, the same fields" sqlite3 -json "$db" "$json_sql"
run "raw: C loop over SELECT address, latency" "$raw" "$db" "$select_sql"
run "raw: C loop over the same fields, as text" "$raw" "$db" "$json_sql"
run "GET /proxies?alive&format=json ($api_rows rows)" curl -sf "http://127.0.0.1:$port/proxies?alive=1&format=json"
run "pool list --alive --format json --limit $api_rows" \
  "$bin/harvora-cli" pool list --db "$db" --alive --format json --limit $api_rows
run "raw: sqlite3 -json, $api_rows rows" sqlite3 -json "$db" "$json_sql LIMIT $api_rows"
ratio() { awk -v a="$2" -v b="$3" -v n="$1" 'BEGIN {printf "%-52s %8.1fx\n", n, (b > 0 ? a / b : 0)}'; }
echo "ratios (wall):"
ratio "json list / sqlite3 -json" "${wall[pool list --alive --format json]}" "${wall[raw: sqlite3 -json, the same fields]}"
ratio "json list / C SELECT loop" "${wall[pool list --alive --format json]}" "${wall[raw: C loop over SELECT address, latency]}"
ratio "json list / C loop, the same fields" "${wall[pool list --alive --format json]}" \
  "${wall[raw: C loop over the same fields, as text]}"
ratio "GET /proxies / sqlite3 -json ($api_rows rows)" "${wall[GET /proxies?alive&format=json ($api_rows rows)]}" \
  "${wall[raw: sqlite3 -json, $api_rows rows]}"
