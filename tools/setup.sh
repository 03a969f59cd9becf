#!/usr/bin/env bash
# Installs the Debian packages Velkora needs, only those that are missing. Sourced by run.sh and test.sh.
# Usage: setup.sh [--tests]
# With --tests, run as root, it also builds the real systemd test host's root once (downloads from
# the Debian mirror the first time; cached outside the repository, see tests/support/systemd-host/).
set -euo pipefail

packages=(g++ cmake ninja-build pkg-config qt6-base-dev qcoro-qt6-dev qtkeychain-qt6-dev libsecret-1-dev
    libssh-dev nlohmann-json3-dev libyaml-cpp-dev fonts-material-design-icons-iconfont libgl-dev gnome-keyring dbus)
if [ "${1:-}" = "--tests" ]; then
    packages+=(openssh-server libsecret-tools xvfb xauth imagemagick python3 sshpass pssh iproute2 debootstrap
        clang-format clang-tidy-16 desktop-file-utils appstream clang-16 libclang-rt-16-dev tcsh csh lld)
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

# The tests never reach beyond loopback, so the root they boot is built here, before them.
if [ "${1:-}" = "--tests" ] && [ "$(id -u)" -eq 0 ]; then
    "$(dirname "${BASH_SOURCE[0]}")/../tests/support/systemd-host/build-root"
fi
