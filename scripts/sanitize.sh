#!/usr/bin/env bash
# Builds and runs the tests under the sanitizers: the whole suite with AddressSanitizer and
# UndefinedBehaviorSanitizer, and the threaded parts (engine, command line, faults, the API) with
# ThreadSanitizer, built with clang. Each in a build directory of its own.
# Usage: scripts/sanitize.sh [address|thread|all]
set -euo pipefail
cd "$(dirname "$0")/.."
which=${1:-all}
jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen

bash scripts/install-deps.sh

if [[ $which == address || $which == all ]]; then
  cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DHARVORA_SANITIZE=address,undefined -DHARVORA_BUILD_BENCH=OFF
  cmake --build build-asan -j"$jobs"
  # Qt and fontconfig keep allocations until exit; nothing of ours is suppressed.
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
  LSAN_OPTIONS=suppressions=$PWD/scripts/lsan.supp:print_suppressions=0 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan --output-on-failure -j"$jobs"
fi

if [[ $which == thread || $which == all ]]; then
  # Built with clang, which also checks the engine's lock annotations (-Wthread-safety).
  CC=clang CXX=clang++ cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DHARVORA_SANITIZE=thread -DHARVORA_BUILD_GUI=OFF \
    -DHARVORA_BUILD_BENCH=OFF
  cmake --build build-tsan -j"$jobs"
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    ctest --test-dir build-tsan --output-on-failure -j"$jobs" -R '^(test_engine|test_cli|test_faults|test_serve)\.'
fi
