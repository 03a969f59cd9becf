#!/usr/bin/env bash
# Builds the benchmarks optimised and runs the fleet benchmark (about ten minutes) with a private keyring.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh --tests
cmake --preset bench >/dev/null
cmake --build build/bench --target fleet_bench survey_bench
exec dbus-run-session -- tools/with-keyring.sh build/bench/bench/fleet_bench "$@"
