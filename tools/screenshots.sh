#!/usr/bin/env bash
# Takes the screenshots in docs/ from the real window under Xvfb, after a real survey of the SSH test host.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh --tests
cmake --preset debug >/dev/null
cmake --build build/debug --target velkora_screenshots
mkdir -p docs
exec dbus-run-session -- tools/with-keyring.sh \
    xvfb-run -a -s "-screen 0 800x1000x24" build/debug/tools/screenshots/velkora_screenshots docs
