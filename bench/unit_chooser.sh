#!/usr/bin/env bash
# Builds the unit chooser's benchmark and runs it with a keyring of its own: one server with 1,000 loaded
# units read, parsed and counted for the chooser.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh --tests
cmake --preset bench >/dev/null
cmake --build build/bench --target unit_chooser_bench velkora_loopback_guard
tools/loopback-only.sh build/bench/tests/libvelkora_loopback_guard.so \
    dbus-run-session -- tools/with-keyring.sh build/bench/bench/unit_chooser_bench
