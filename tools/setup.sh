#!/usr/bin/env bash
# Installs the Debian packages Velkora needs, only those that are missing. Sourced by run.sh and test.sh.
# Usage: setup.sh [--tests]
set -euo pipefail

packages=(g++ cmake ninja-build pkg-config qt6-base-dev qcoro-qt6-dev qtkeychain-qt6-dev libssh-dev
    nlohmann-json3-dev fonts-material-design-icons-iconfont libgl-dev gnome-keyring dbus)
if [ "${1:-}" = "--tests" ]; then
    packages+=(openssh-server libsecret-tools xvfb xauth imagemagick python3 sshpass pssh iproute2)
fi

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    as_root=()
    [ "$(id -u)" -eq 0 ] || as_root=(sudo)
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
