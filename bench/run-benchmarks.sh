#!/usr/bin/env bash
# Builds Harvora in Release and prints the performance figures side by side, in one run:
# recipe throughput and scaling, the plain-list recipe against grep, the string tree against
# std::set, the demo harvest against its timer floor, the result list's batches and sort, and the
# peak memory of a harvest of 100,000 items, a harvest of 30 large sources against curl
# (bench/sources-bench.sh), and the proxy pool's figures (bench/pool-load.sh needs
# wrk). Needs python3 for reading the benchmarks' JSON.
# Usage: bench/run-benchmarks.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

bash scripts/install-deps.sh >/dev/null
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DHARVORA_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target recipes_bench generic_recipes_bench string_tree_bench harvest_bench \
  $(grep -q controls_bench "$build/Makefile" 2>/dev/null && echo controls_bench) >/dev/null
bin=$build/bin
export QT_QPA_PLATFORM=offscreen

mkdir -p "$out/pages"
HARVORA_BENCH_WRITE=$out/pages "$bin/recipes_bench" --benchmark_repetitions=3 \
  --benchmark_report_aggregates_only=true --benchmark_format=json >"$out/recipes.json"
HARVORA_BENCH_WRITE=$out/pages "$bin/generic_recipes_bench" --benchmark_repetitions=3 \
  --benchmark_report_aggregates_only=true --benchmark_format=json >"$out/generic.json"
"$bin/string_tree_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_format=json >"$out/tree.json"
"$bin/harvest_bench" --benchmark_format=json >"$out/harvest.json"
if [[ -x $bin/controls_bench ]]; then
  "$bin/controls_bench" --benchmark_format=json >"$out/controls.json"
fi

# grep over the same 40 MB list a recipe read, best of three.
grep_time() {
  python3 - "$1" <<'PY'
import subprocess, sys, time
best = None
for _ in range(3):
    start = time.perf_counter()
    subprocess.run(["grep", "-oE", r"[0-9]+\.[0-9]+\.[0-9]+\.[0-9]+:[0-9]+", sys.argv[1]],
                   stdout=subprocess.PIPE, check=True)  # grep stops at the first match when writing to /dev/null
    took = time.perf_counter() - start
    best = took if best is None else min(best, took)
print(best)
PY
}
grep_seconds=$(grep_time "$out/pages/site28-40MB.txt")
grep_list_seconds=$(grep_time "$out/pages/list-40MB.txt")

python3 - "$out" "$grep_seconds" "$grep_list_seconds" <<'PY'
import json, os, sys
out, grep_seconds, grep_list_seconds = sys.argv[1], float(sys.argv[2]), float(sys.argv[3])

def load(name):
    path = os.path.join(out, name)
    return json.load(open(path))["benchmarks"] if os.path.exists(path) else []

def seconds(b):
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b["time_unit"]]
    return b["real_time"] * scale

print("== Recipes (median of 3; 1, 10 and 40 MB pages) ==")
medians = {}
for b in load("recipes.json"):
    if b.get("aggregate_name") != "median":
        continue
    page, mb = [int(part.split(":")[1]) for part in b["run_name"].split("/")[1:3]]
    medians[(int(b["site"]), mb)] = b
print(f"{'site':>4} {'1 MB':>10} {'10 MB':>10} {'40 MB':>10} {'MB/s @40':>9} {'40/10':>6}")
for site in sorted({s for s, _ in medians}):
    t = {mb: seconds(medians[(site, mb)]) for mb in (1, 10, 40)}
    print(f"{site:>4} {t[1]*1e3:>8.1f}ms {t[10]*1e3:>8.1f}ms {t[40]*1e3:>8.1f}ms {40/t[40]:>9.0f} {t[40]/t[10]:>6.2f}")
recipe28 = seconds(medians[(28, 40)])
print(f"plain list (site 28) vs grep -oE on the same 40 MB: recipe {recipe28:.3f}s, grep {grep_seconds:.3f}s,"
      f" recipe/grep = {recipe28/grep_seconds:.2f}")

print("\n== Source formats over a plain list (median of 3) vs grep -oE on the same 40 MB ==")
generic = {}
for b in load("generic.json"):
    if b.get("aggregate_name") == "median":
        fmt, mb = [int(part.split(":")[1]) for part in b["run_name"].split("/")[1:3]]
        generic[(fmt, mb)] = seconds(b)
for fmt, name in ((1, "lines"), (0, "auto")):
    t10, t40 = generic[(fmt, 10)], generic[(fmt, 40)]
    print(f"{name:<5} 10 MB {t10*1e3:7.1f} ms  40 MB {t40*1e3:7.1f} ms  40/10 {t40/t10:.2f}"
          f"  grep {grep_list_seconds*1e3:7.1f} ms  {name}/grep = {t40/grep_list_seconds:.2f}")

print("\n== String tree, 100k ip:port items (median of 5) ==")
tree = {b["run_name"]: seconds(b) for b in load("tree.json") if b.get("aggregate_name") == "median"}
for op in ("Insert", "Lookup"):
    ours = tree[f"BM_{op}<Store::CStringTree>"]
    std_set = tree[f"BM_{op}<std::set<std::string>>"]
    print(f"{op:<7} CStringTree {ours*1e3:7.1f} ms   std::set {std_set*1e3:7.1f} ms   ratio {ours/std_set:.2f}")

print("\n== Harvest ==")
for b in load("harvest.json"):
    if b["run_name"].startswith("DemoHarvest"):
        latency = b["run_name"].split("/")[1]
        print(f"demo harvest, {latency} ms per page: {seconds(b):.2f}s for {int(b['pages'])} pages,"
              f" floor {b['floor_s']:.2f}s, ratio {seconds(b)/b['floor_s']:.2f}")
    elif b["run_name"].startswith("HundredThousandItems"):
        print(f"harvest of {int(b['items'])} items: {seconds(b):.2f}s, peak RSS {b['peak_rss_MiB']:.1f} MiB")

controls = load("controls.json")
if controls:
    print("\n== Result list ==")
    for b in controls:
        name = b["run_name"].split("/")[0]
        if name == "BM_AppendRefreshBatches":
            print(f"15,000 rows in batches of 2,000: longest batch {b['longest_batch_ms']:.1f} ms")
        elif name == "BM_SortByAddress":
            print(f"sort 100,000 rows by address: {seconds(b)*1e3:.1f} ms")
        elif name == "BM_MemoryOf100kRows":
            print(f"memory of 100,000 rows: {b['rows_MiB']:.1f} MiB")
PY

# A harvest of 30 sources of 50,000 lines each over loopback http, beside curl doing the same
# downloads 10 at once.
bash bench/sources-bench.sh "$build"

# The proxy pool: recording 100,000 items (and a whole harvest of them with and without the pool)
# and listing 1,000,000 as JSON beside raw SQLite; pool list and GET /proxies beside the sqlite3
# shell and a bare SELECT loop; GET /proxy/random under wrk's full load for 30 s; serve's memory
# under a paced load of 1,000 requests a second (HARVORA_POOL_LOAD_SECONDS, default 600).
cmake --build "$build" -j"$(nproc)" --target pool_bench harvora-cli >/dev/null
echo "== Proxy pool (each beside the raw SQLite program doing the same work) =="
"$bin/pool_bench"
bash bench/pool-list.sh "$bin"
echo "== GET /proxy/random, 50 connections =="
bash bench/pool-load.sh "$bin" 30
echo "== serve's memory under a paced load =="
bash bench/pool-load.sh "$bin" "${HARVORA_POOL_LOAD_SECONDS:-600}" 1000
echo "== The judge and serve under wrk, and the judge holding 10,000 idle connections =="
# HARVORA_BEFORE_BIN: another build's bin folder to compare with (default: this build against itself).
bash bench/server-load.sh "${HARVORA_BEFORE_BIN:-$bin}" "$bin" 10
