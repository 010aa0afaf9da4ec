#!/usr/bin/env bash
# Builds the Debian package and proves it works as installed: the desktop entry, AppStream
# description and package pass their validators (lintian without errors), the manual page lists
# every subcommand, and the installed programs run a demo harvest with no file beside them and
# no configuration of the user's. The package is installed on this machine and removed at the end.
# Usage: scripts/check-package.sh [build-dir]   (a configured build folder, default build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}

cmake --build "$build" -j"$(nproc)" --target package
deb=$(ls "$build"/harvora_*.deb)
echo "package: $deb, $(stat -c %s "$deb") bytes"

desktop-file-validate packaging/org.harvora.Harvora.desktop
appstreamcli validate --no-net "$build"/packaging/org.harvora.Harvora.metainfo.xml
lintian --fail-on error "$deb"

for command in $("$build"/bin/harvora-cli --help | sed -n '/^Subcommands:/,/^$/s/^  \([a-z][a-z0-9-]*\).*/\1/p'); do
  grep -q "^\.SS $command\$" "$build"/man/harvora-cli.1 || { echo "man page lacks the subcommand $command"; exit 1; }
done

work=$(mktemp -d)
cleanup() {
  dpkg -r harvora >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
export DEBIAN_FRONTEND=noninteractive
apt-get install -y -q --no-install-recommends "$(realpath "$deb")" >/dev/null

# No file of the build or of the user may help: an empty working folder and empty XDG folders,
# so that only what the package installed is found.
mkdir -p "$work/config" "$work/system" "$work/run"
cd "$work/run"
export XDG_CONFIG_HOME=$work/config XDG_CONFIG_DIRS=$work/system

/usr/bin/harvora-cli --version
timeout 120 /usr/bin/harvora-cli find --demo -q -o "$work/proxies.txt"
found=$(grep -c : "$work/proxies.txt" || true)
echo "installed harvora-cli find --demo: $found addresses"
((found > 1000))
ls /usr/share/man/man1/harvora.1.gz /usr/share/man/man1/harvora-cli.1.gz

# The window starts from the installed place and keeps running until stopped (status 124);
# any other end means it failed to start.
status=0
QT_QPA_PLATFORM=offscreen timeout 8 /usr/bin/harvora --demo || status=$?
[[ $status -eq 124 ]] || { echo "installed harvora --demo ended with status $status"; exit 1; }
echo "installed package works"
