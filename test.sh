#!/usr/bin/env bash
# Sets up what is missing, builds everything into build/ and runs every test through CTest,
# inside a private D-Bus session whose gnome-keyring is unlocked for the run, on loopback only.
set -euo pipefail
cd "$(dirname "$0")"
tools/setup.sh --tests
cmake --preset debug -DVELKORA_WERROR=ON >/dev/null
cmake --build build/debug
# The D-Bus session starts inside the network namespace: its abstract sockets belong to one namespace.
exec tools/loopback-only.sh build/debug/tests/libvelkora_loopback_guard.so \
    dbus-run-session -- tools/with-keyring.sh ctest --test-dir build/debug --output-on-failure "$@"
