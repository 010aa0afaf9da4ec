#!/usr/bin/env bash
# Fails when clang-format-16 would change any C++ file of the tree (the layout of docs/style.md).
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format-16 --dry-run --Werror
echo "format: every file as clang-format-16 writes it"
