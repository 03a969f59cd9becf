#!/usr/bin/env bash
# Runs a command with an unlocked gnome-keyring Secret Service on the current (private) D-Bus session.
# The keyring lives in a throw-away folder, so no real keyring is touched.
set -euo pipefail
keyring_home=$(mktemp -d /tmp/velkora-keyring-XXXXXX)
trap 'kill "${GNOME_KEYRING_PID:-}" 2>/dev/null || true; rm -rf "$keyring_home"' EXIT
eval "$(printf 'velkora-test' | HOME="$keyring_home" XDG_DATA_HOME="$keyring_home/data" \
    gnome-keyring-daemon --unlock --components=secrets)"
export GNOME_KEYRING_CONTROL GNOME_KEYRING_PID
"$@"
