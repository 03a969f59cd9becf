#!/usr/bin/env bash
# Builds the benchmarks optimised and runs the fleet benchmark (about ten minutes) with a private keyring.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh --tests
cmake --preset bench >/dev/null
cmake --build build/bench --target fleet_bench survey_bench watch_bench ref_client velkora_loopback_guard
exec tools/loopback-only.sh build/bench/tests/libvelkora_loopback_guard.so \
    dbus-run-session -- tools/with-keyring.sh build/bench/bench/fleet_bench "$@"
