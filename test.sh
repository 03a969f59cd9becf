#!/usr/bin/env bash
# Sets up what is missing, builds everything into build/ and runs every test through CTest,
# inside a private D-Bus session whose gnome-keyring is unlocked for the run, on loopback only: first
# the quick suites, then a few seconds of each fuzz harness (build/fuzz, label fuzz), then those that
# boot the real systemd test host (label real-systemd). Fails if any run fails.
set -euo pipefail
cd "$(dirname "$0")"
tools/setup.sh --tests
cmake --preset debug -DVELKORA_WERROR=ON >/dev/null
cmake --build build/debug
# The fuzz harnesses of the readers of outside input (tests/fuzz) need clang 16 and its libFuzzer runtime.
if command -v clang++-16 >/dev/null; then
    cmake --preset fuzz >/dev/null
    cmake --build build/fuzz
else
    echo "No clang++-16: the fuzz harnesses are neither built nor run"
fi
# The D-Bus session starts inside the network namespace: its abstract sockets belong to one namespace.
exec tools/loopback-only.sh build/debug/tests/libvelkora_loopback_guard.so \
    dbus-run-session -- tools/with-keyring.sh bash -c '
    ctest --test-dir build/debug --output-on-failure -LE real-systemd "$@" && quick=0 || quick=$?
    fuzz=0
    [ ! -f build/fuzz/CTestTestfile.cmake ] || ctest --test-dir build/fuzz --output-on-failure -j 5 "$@" || fuzz=$?
    ctest --test-dir build/debug --output-on-failure -L real-systemd "$@" && real=0 || real=$?
    exit $((quick != 0 ? quick : fuzz != 0 ? fuzz : real))' test.sh "$@"
