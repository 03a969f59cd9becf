#!/usr/bin/env bash
# Builds the import benchmark and runs its three parts, each with a keyring of its own: reading, planning
# and the screen (500 hosts); the import of 300 through the screen; the start-up migration of 300
# record passwords, for comparison.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh --tests
cmake --preset bench >/dev/null
cmake --build build/bench --target import_bench velkora_loopback_guard
run() {
    tools/loopback-only.sh build/bench/tests/libvelkora_loopback_guard.so \
        dbus-run-session -- tools/with-keyring.sh build/bench/bench/import_bench "$@"
}
run
run --import 300
run --migration 300
