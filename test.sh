#!/usr/bin/env bash
# Sets up what is missing, builds everything into build/ and runs every test through CTest,
# inside a private D-Bus session whose gnome-keyring is unlocked for the run.
set -euo pipefail
cd "$(dirname "$0")"
tools/setup.sh --tests
cmake --preset debug -DVELKORA_WERROR=ON >/dev/null
cmake --build build/debug
exec dbus-run-session -- tools/with-keyring.sh ctest --test-dir build/debug --output-on-failure "$@"
