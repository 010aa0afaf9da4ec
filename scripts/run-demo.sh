#!/usr/bin/env bash
# Installs the dependencies, builds Harvora and runs one harvest against the bundled offline
# demo web, writing the list to proxies.txt.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$(nproc)" --target harvora-cli
./build/bin/harvora-cli find --demo -o proxies.txt
