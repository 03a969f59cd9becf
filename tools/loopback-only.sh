#!/usr/bin/env bash
# Runs a command that may reach loopback only (127.0.0.0/8, ::1), as the tests and benchmarks must.
# Two layers: a network namespace of its own whose only interface is lo, so the kernel has no route
# anywhere else (needs root); and the loopback guard preloaded into every process, which refuses
# and names a destination outside loopback. The namespace is needed because glibc's resolver calls
# connect and sendto through internal aliases that no preload can replace. Every refusal the guard
# logged during the run is printed at the end and fails the run.
# Usage: tools/loopback-only.sh GUARD_LIBRARY COMMAND [ARGUMENTS...]
set -euo pipefail
if [ ! -f "$1" ]; then
    echo "No loopback guard at $1; build it first" >&2
    exit 2
fi
guard=$(realpath "$1") # every process that loads it has a working folder of its own
shift
log=$(mktemp /tmp/velkora-loopback-guard-XXXXXX)
trap 'rm -f "$log"' EXIT
export VELKORA_LOOPBACK_GUARD_LOG="$log"
export LD_PRELOAD="$guard${LD_PRELOAD:+:$LD_PRELOAD}"

status=0
if [ "$(id -u)" -eq 0 ] && unshare --net true 2>/dev/null; then
    echo "Network: loopback only, in a network namespace with only lo, under the loopback guard"
    unshare --net sh -c 'ip link set lo up && exec "$@"' sh "$@" || status=$?
else
    echo "Network: no network namespace of its own (needs root and unshare), so the loopback guard alone" \
        "keeps this run on loopback; name lookups through glibc's resolver get past it"
    "$@" || status=$?
fi
if [ -s "$log" ]; then
    echo "The loopback guard refused these destinations:" >&2
    cat "$log" >&2
    [ "$status" -ne 0 ] || status=1
fi
exit "$status"
