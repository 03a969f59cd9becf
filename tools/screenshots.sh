#!/usr/bin/env bash
# Takes the screenshots in docs/ from the real window under Xvfb, after a real survey of the SSH test host.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh --tests
cmake --preset debug >/dev/null
cmake --build build/debug --target velkora_screenshots velkora_loopback_guard
mkdir -p docs
exec tools/loopback-only.sh build/debug/tests/libvelkora_loopback_guard.so \
    dbus-run-session -- tools/with-keyring.sh \
    xvfb-run -a -s "-screen 0 800x1000x24" build/debug/tools/screenshots/velkora_screenshots docs
