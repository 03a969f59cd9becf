#!/usr/bin/env bash
# Sets up what is missing, builds everything into build/ and runs every test through CTest,
# inside a private D-Bus session whose gnome-keyring is unlocked for the run, on loopback only: the
# suites, and beside them, once their tree is built, a few seconds of each fuzz harness (build/fuzz, label
# fuzz). Fails if any run fails.
# Suites run side by side, as many as there are cores and at least four (each has its own D-Bus session,
# keyring and test hosts): a suite keeps about a quarter of a core busy on average, waiting on its servers
# the rest, so on two cores two at a time would leave them idle most of the run. Those that boot the real
# systemd test host (label real-systemd) cost about 300 MB and a few cores each to boot: half as many of
# those at once as there are cores, at least two (each waits on systemd most of its run, and one at a time
# they would be the run's tail on two cores) and never more than eight (the CTest resource systemd_hosts
# of build/ctest-resources.json).
set -euo pipefail
cd "$(dirname "$0")"
tools/setup.sh --tests
cmake --preset debug -DVELKORA_WERROR=ON >/dev/null
cmake --build build/debug
# The fuzz harnesses of the readers of outside input (tests/fuzz) need clang 16 and its libFuzzer runtime.
# Their tree builds while the quick suites run, which mostly wait on servers and timers, and its runs follow
# at once, beside the suites still running (on two cores they would otherwise add their own minute at the
# end); both at a lower priority, so that the suites' own waits stay what they are. The runs' output is
# shown once the suites are done.
rm -f build/fuzz-build.status build/fuzz-run.status
if command -v clang++-16 >/dev/null; then
    cmake --preset fuzz >/dev/null
    (nice -n 10 cmake --build build/fuzz >build/fuzz-build.log 2>&1 && built=0 || built=$?
        echo "$built" >build/fuzz-build.status
        if [ "$built" -eq 0 ]; then
            tools/loopback-only.sh build/debug/tests/libvelkora_loopback_guard.so \
                nice -n 10 ctest --test-dir build/fuzz --output-on-failure -j "$(nproc)" "$@" \
                >build/fuzz-run.log 2>&1 && ran=0 || ran=$?
            echo "$ran" >build/fuzz-run.status
        fi) &
else
    echo "No clang++-16: the fuzz harnesses are neither built nor run"
    echo none >build/fuzz-build.status
fi
# The D-Bus session starts inside the network namespace: its abstract sockets belong to one namespace.
exec tools/loopback-only.sh build/debug/tests/libvelkora_loopback_guard.so \
    dbus-run-session -- tools/with-keyring.sh bash -c '
    cores=$(nproc)
    jobs=$((cores < 4 ? 4 : cores))
    hosts=$((cores / 2 > 8 ? 8 : cores / 2 < 2 ? 2 : cores / 2))
    printf "{\"version\": {\"major\": 1, \"minor\": 0}, \"local\": [{\"systemd_hosts\": [{\"id\": \"hosts\", \"slots\": %d}]}]}\n" \
        "$hosts" >"$PWD/build/ctest-resources.json"
    ctest --test-dir build/debug --output-on-failure -j "$jobs" --resource-spec-file "$PWD/build/ctest-resources.json" \
        "$@" && suites=0 || suites=$?
    fuzz=0
    # The fuzz tree, built and run meanwhile: waited for at most half an hour, and its runs ten minutes more.
    for _ in $(seq 1800); do [ -s build/fuzz-build.status ] && break; sleep 1; done
    case "$(cat build/fuzz-build.status 2>/dev/null)" in
        none) ;;
        0) for _ in $(seq 600); do [ -s build/fuzz-run.status ] && break; sleep 1; done
           cat build/fuzz-run.log 2>/dev/null || true
           fuzz=$(cat build/fuzz-run.status 2>/dev/null || echo 1)
           [ -n "$fuzz" ] || fuzz=1 ;;
        *) cat build/fuzz-build.log; echo "The fuzz tree did not build"; fuzz=1 ;;
    esac
    exit $((suites != 0 ? suites : fuzz))' test.sh "$@"
