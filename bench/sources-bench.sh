#!/usr/bin/env bash
# A harvest with 30 sources of 50,000 lines each, served over http by a loopback web, beside the
# same downloads done by curl, 10 at once: wall time and peak resident memory side by side.
# The catalogue always runs with a harvest; its pages come from a copy of the demo web on the
# same loopback server, and the curl side downloads exactly the addresses the harvest asked for
# (the server writes them down), retries included. The same harvest is then recorded into a new
# pool and once more into that pool (every proxy seen before), beside the raw floor of the pool's
# part: the sqlite3 shell importing the listed addresses.
# Usage: bench/sources-bench.sh [build-dir]    (run it under: flock /work/.bench.lock ...)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
command -v sqlite3 >/dev/null || { echo "sqlite3 is not installed (apt-get install sqlite3)"; exit 1; }
sources=30
lines=50000
out=$(mktemp -d)
web_pid=
stop_web() {
  if [[ -n $web_pid ]]; then
    eval "exec ${web_in}>&- ${web_out}<&-"
    wait "$web_pid" || true
    web_pid=
  fi
}
trap 'stop_web; rm -rf "$out"' EXIT
trap 'exit 130' INT TERM

if [[ ! -x $build/bin/harvora-cli || ! -x $build/bin/list_web ]]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DHARVORA_BUILD_TESTS=OFF -DHARVORA_BUILD_GUI=OFF >/dev/null
fi
cmake --build "$build" -j2 --target harvora-cli list_web >/dev/null
bin=$build/bin

# The web: the demo's pages for the catalogue, and the lists, the same on every run.
mkdir -p "$out/web/lists.bench.test" "$out/got"
cp -r data/demo/. "$out/web/"
python3 - "$out/web/lists.bench.test" "$sources" "$lines" <<'PY'
import random, sys
folder, sources, lines = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
for n in range(1, sources + 1):
    rng = random.Random(20261213 + n)
    with open(f"{folder}/list-{n:02d}.txt", "w") as f:
        for _ in range(lines):
            f.write(f"{rng.randint(1, 223)}.{rng.randint(0, 255)}.{rng.randint(0, 255)}."
                    f"{rng.randint(1, 254)}:{rng.randint(1025, 65535)}\n")
PY
for ((n = 1; n <= sources; n++)); do
  printf '[[source]]\nurl = "http://lists.bench.test/list-%02d.txt"\nformat = "lines"\n\n' "$n"
done >"$out/sources.toml"

# Starts the loopback web; its port in $port. Closing its input stops it and writes $1.
start_web() {
  coproc WEB { "$bin/list_web" "$out/web" "$1"; }
  web_pid=$WEB_PID
  web_in=${WEB[1]}
  web_out=${WEB[0]}
  read -r port <&"$web_out"
}

# "wall-seconds peak-KiB cpu-seconds" of a command, from GNU time.
measure() {
  /usr/bin/time -f '%e %M %U %S' -o "$out/time" "$@"
  awk '{ print $1, $2, $3 + $4 }' "$out/time"
}

start_web "$out/asked.txt"
read -r harvest_s harvest_kib harvest_cpu < <(measure "$bin/harvora-cli" find --proxy "http://127.0.0.1:$port" \
  --sources "$out/sources.toml" --no-db -o "$out/list.txt" 2>"$out/find.err")
stop_web
items=$(grep -c . "$out/list.txt" || true)
closing=$(tail -n 1 "$out/find.err")

# The same harvest recording into a fresh pool, as find does without --no-db.
start_web "$out/asked-with-pool.txt"
read -r pool_s pool_kib pool_cpu < <(measure "$bin/harvora-cli" find --proxy "http://127.0.0.1:$port" \
  --sources "$out/sources.toml" --db "$out/pool.sqlite" -o "$out/list-with-pool.txt" 2>"$out/find-with-pool.err")
stop_web

# The same harvest again into that pool: every proxy seen before.
start_web "$out/asked-seen.txt"
read -r seen_s seen_kib seen_cpu < <(measure "$bin/harvora-cli" find --proxy "http://127.0.0.1:$port" \
  --sources "$out/sources.toml" --db "$out/pool.sqlite" -o "$out/list-seen.txt" 2>"$out/find-seen.err")
stop_web

# The raw floor of the pool's part: the same addresses, sorted as the pool gets them, into a
# one-column table with a unique index in one transaction, by the sqlite3 shell's own import.
tr -d '\r' <"$out/list.txt" | grep . | sort >"$out/sorted.txt"
read -r raw_s raw_kib raw_cpu < <(measure sqlite3 "$out/raw.sqlite" '.output /dev/null' 'PRAGMA journal_mode=WAL' \
  'PRAGMA synchronous=NORMAL' 'CREATE TABLE p(a TEXT UNIQUE)' ".import $out/sorted.txt p")

start_web "$out/asked-by-curl.txt"
awk -v dir="$out/got" '{ print $0; print "-o"; print dir "/" NR }' "$out/asked.txt" >"$out/curl-args"
read -r curl_s curl_kib curl_cpu < <(measure xargs -P 10 -n 3 curl -s -x "http://127.0.0.1:$port" <"$out/curl-args")
stop_web
pages=$(grep -c . "$out/asked.txt")
curl_bytes=$(du -sb "$out/got" | cut -f1)

# The harvest's timer floor: the first dispatch after 100 ms, one page a 20 ms tick, the finish
# tick 20 ms after the last.
dispatched=$(( $("$bin/harvora-cli" catalogue | grep -c .) + sources ))
python3 - "$harvest_s" "$harvest_kib" "$harvest_cpu" "$curl_s" "$curl_kib" "$curl_cpu" "$dispatched" \
  "$pool_s" "$pool_kib" "$pool_cpu" "$raw_s" "$raw_kib" "$raw_cpu" "$seen_s" "$seen_kib" "$seen_cpu" <<PY
import sys
hs, hk, hc, cs, ck, cc, dispatched, ps, pk, pc, rs, rk, rc, ss, sk, sc = (float(v) for v in sys.argv[1:])
floor = (100 + 20 * dispatched + 20) / 1000
print("== $sources sources x $lines lines over loopback http, with the catalogue ($pages addresses, $curl_bytes bytes) ==")
print(f"{'':34} {'wall s':>8} {'cpu s':>8} {'peak MiB':>9}")
print(f"{'harvora-cli find --no-db':34} {hs:>8.2f} {hc:>8.2f} {hk/1024:>9.1f}")
print(f"{'curl, 10 at once (the raw floor)':34} {cs:>8.2f} {cc:>8.2f} {ck/1024:>9.1f}")
print(f"{'ratio harvest / curl':34} {hs/cs:>8.2f} {hc/cc:>8.2f} {hk/ck:>9.1f}")
print(f"{'harvora-cli find, into a new pool':34} {ps:>8.2f} {pc:>8.2f} {pk/1024:>9.1f}")
print(f"{'ratio into a pool / --no-db':34} {ps/hs:>8.2f} {pc/hc:>8.2f} {pk/hk:>9.2f}")
print(f"{'the same again, all seen before':34} {ss:>8.2f} {sc:>8.2f} {sk/1024:>9.1f}")
print(f"{'sqlite3 .import of the list (raw)':34} {rs:>8.2f} {rc:>8.2f} {rk/1024:>9.1f}")
print(f"{'pool part / raw import':34} {(ps-hs)/rs:>8.2f} {(pc-hc)/rc:>8.2f}")
print(f"dispatch timer floor for {int(dispatched)} pages: {floor:.2f} s; harvest above that floor: {hs-floor:.2f} s")
print("items listed: $items")
print("$closing")
print("$(grep '^Pool:' "$out/find-with-pool.err" | sed 's/ (.*//')")
print("$(grep '^Pool:' "$out/find-seen.err" | sed 's/ (.*//')")
PY
uptime
