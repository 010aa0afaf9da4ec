#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (AddressSanitizer and UndefinedBehaviorSanitizer)
# in a build directory of their own and runs each for a fixed time over a copy of its seed
# corpus. Exits non-zero when any target reports a crash, a leak, undefined behaviour, a time-out
# or running out of memory; the input that shows it is left in the run folder.
# Usage: scripts/fuzz.sh [seconds per target] [target...]
#   defaults: 20 seconds; every target (text recipes exclusion gz_file url rtf generic_recipes sources_file
#   judge_answer geo_table api_request)
# Environment: HARVORA_FUZZ_BUILD (default build-fuzz), HARVORA_FUZZ_RUNS (default build dir/fuzz-runs),
#   HARVORA_FUZZ_RUNS_PER_TARGET (use -runs=N instead of a time), HARVORA_FUZZ_SKIP_BUILD=1.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
shift || true
targets=("$@")
((${#targets[@]})) || targets=(text recipes exclusion gz_file url rtf generic_recipes sources_file judge_answer geo_table api_request)
build=${HARVORA_FUZZ_BUILD:-build-fuzz}
runs_dir=$(realpath -m "${HARVORA_FUZZ_RUNS:-$build/fuzz-runs}")

if [[ ${HARVORA_FUZZ_SKIP_BUILD:-0} != 1 ]]; then
  bash scripts/install-deps.sh
  CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHARVORA_FUZZ=ON \
    -DHARVORA_BUILD_GUI=OFF -DHARVORA_BUILD_TESTS=OFF -DHARVORA_BUILD_BENCH=OFF >/dev/null
  cmake --build "$build" -j"$(nproc)" --target "${targets[@]/#/fuzz_}"
fi

# Sanitizer reports end the run (and are read below); leaks are looked for after every input.
export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1:allocator_may_return_null=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

if [[ -n ${HARVORA_FUZZ_RUNS_PER_TARGET:-} ]]; then
  limit=(-runs="$HARVORA_FUZZ_RUNS_PER_TARGET")
else
  limit=(-max_total_time="$seconds")
fi

bin=$(realpath "$build/bin")
failed=()
printf '%-10s %12s %8s  %s\n' target executions exec/s result
for target in "${targets[@]}"; do
  work=$runs_dir/$target
  rm -rf "$work"
  mkdir -p "$work/corpus"
  cp "fuzz/corpus/$target/"* "$work/corpus/"
  log=$work/fuzz.log
  status=0
  # New inputs go to the copy, so the committed seeds stay as they are.
  (cd "$work" && "$bin/fuzz_$target" "${limit[@]}" -timeout=10 -rss_limit_mb=2048 \
    -max_len=16384 -print_final_stats=1 -artifact_prefix="$work/" corpus >"$log" 2>&1) || status=$?
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  result=ok
  if ((status != 0)) || grep -qE 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:|broken promise' "$log"; then
    result="FAILED (exit $status): $(grep -m1 -E 'ERROR:|runtime error:|broken promise' "$log" || true)"
    failed+=("$target")
  fi
  printf '%-10s %12s %8s  %s\n' "$target" "${executions:-?}" "${rate:-?}" "$result"
done

if ((${#failed[@]})); then
  echo "fuzzing found faults in: ${failed[*]} (logs and inputs under $runs_dir)" >&2
  exit 1
fi
echo "fuzzing: ${#targets[@]} targets, no crash, leak, undefined behaviour or time-out"
