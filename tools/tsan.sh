#!/usr/bin/env bash
# Builds build/tsan under ThreadSanitizer and runs the suites of the SSH layer, whose libssh calls run on
# worker threads, and of the screens over it, as test.sh runs its suites (loopback only, a private D-Bus
# session with an unlocked keyring). Not part of test.sh. A race fails its suite. Qt, GLib and libssh
# carry no instrumentation, so their own locking is invisible and what they hand between their threads
# would look like races: the tests' TSAN_OPTIONS (tests/CMakeLists.txt) ignore the memory calls made
# from those libraries.
# Usage: tools/tsan.sh [CTEST ARGUMENTS...], e.g. tools/tsan.sh -LE real-systemd
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset tsan -DVELKORA_WERROR=ON >/dev/null
cmake --build build/tsan
exec tools/loopback-only.sh build/tsan/tests/libvelkora_loopback_guard.so \
    dbus-run-session -- tools/with-keyring.sh bash -c '
    ctest --test-dir build/tsan/tests/remote --output-on-failure "$@" && remote=0 || remote=$?
    ctest --test-dir build/tsan/tests/screens --output-on-failure "$@" && screens=0 || screens=$?
    exit $((remote != 0 ? remote : screens))' tsan.sh "$@"
