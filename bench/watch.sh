#!/usr/bin/env bash
# Builds the watch benchmark and runs it with a private keyring on the real systemd test host, e.g.
# bench/watch.sh --idle 300. The same over the fleet's test bed: bench/fleet.sh --watch.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh --tests
cmake --preset bench >/dev/null
cmake --build build/bench --target watch_bench velkora_loopback_guard
exec tools/loopback-only.sh build/bench/tests/libvelkora_loopback_guard.so \
    dbus-run-session -- tools/with-keyring.sh build/bench/bench/watch_bench --real-systemd "$@"
