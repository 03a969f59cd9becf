#!/usr/bin/env bash
# Builds the benchmark and runs it with a private keyring, e.g. bench/run.sh --servers 10 --services 5
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh --tests
cmake --preset bench >/dev/null
cmake --build build/bench --target survey_bench velkora_loopback_guard
exec tools/loopback-only.sh build/bench/tests/libvelkora_loopback_guard.so \
    dbus-run-session -- tools/with-keyring.sh build/bench/bench/survey_bench "$@"
