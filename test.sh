#!/usr/bin/env bash
# Sets up what is missing, builds everything into build/ and runs every test through CTest,
# inside a private D-Bus session whose gnome-keyring is unlocked for the run, on loopback only: first
# the quick suites, then those that boot the real systemd test host (label real-systemd). Fails if
# either run fails.
set -euo pipefail
cd "$(dirname "$0")"
tools/setup.sh --tests
cmake --preset debug -DVELKORA_WERROR=ON >/dev/null
cmake --build build/debug
# The D-Bus session starts inside the network namespace: its abstract sockets belong to one namespace.
exec tools/loopback-only.sh build/debug/tests/libvelkora_loopback_guard.so \
    dbus-run-session -- tools/with-keyring.sh bash -c '
    ctest --test-dir build/debug --output-on-failure -LE real-systemd "$@" && quick=0 || quick=$?
    ctest --test-dir build/debug --output-on-failure -L real-systemd "$@" && real=0 || real=$?
    exit $((quick != 0 ? quick : real))' test.sh "$@"
