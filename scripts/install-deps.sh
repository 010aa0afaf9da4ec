#!/usr/bin/env bash
# Installs the Debian packages that building, testing and benchmarking Harvora need.
# Idempotent: only missing packages are installed, and the package lists are refreshed
# only when something is missing.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libcurl4-openssl-dev zlib1g-dev
  libtomlplusplus-dev libcli11-dev libcpp-httplib-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-svg-dev fonts-dejavu-core
  clang libclang-rt-14-dev clang-format-16
  libboost1.81-dev wrk
  nlohmann-json3-dev libsqlite3-dev sqlite3 libssl-dev qt6-charts-dev libqt6opengl6-dev ca-certificates openssl
  tinyproxy squid microsocks dante-server tor-geoipdb
  help2man dpkg-dev file lintian desktop-file-utils appstream
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -q
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
