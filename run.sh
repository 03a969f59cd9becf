#!/usr/bin/env bash
# Sets up what is missing, builds Velkora into build/ and starts it on your display.
set -euo pipefail
cd "$(dirname "$0")"
tools/setup.sh
cmake --preset release >/dev/null
cmake --build build/release --target velkora
exec build/release/src/velkora "$@"
