#!/usr/bin/env bash
# Installs the Debian packages Fluvert needs to build and test, only those
# that are missing. Uses sudo when not run as root.
set -euo pipefail

packages=(g++ cmake ninja-build pkg-config libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev libgl-dev fonts-dejavu-core
  dpkg-dev file desktop-file-utils man-db lintian qt6-multimedia-dev
  libmodbus-dev libgpiod-dev)
# The tests build the tree with clang as well.
packages+=(clang)
# MQTT: the client library, JSON, the broker and clients the tests and the demo
# use, and openssl for the tests' certificates.
packages+=(libmosquitto-dev nlohmann-json3-dev mosquitto mosquitto-clients openssl)
# fluvert-logger's tests and its demo: owserver with its fake DS18B20s.
packages+=(owserver)
# The web page: its JSON, and for its tests a WebSocket client (Qt WebSockets)
# and the browser they drive.
packages+=(qt6-websockets-dev nlohmann-json3-dev chromium)
# The package test checks the service's unit with systemd-analyze.
packages+=(systemd)
# Phone alerts: Telegram and ntfy over HTTP.
packages+=(libcurl4-openssl-dev)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
"${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
