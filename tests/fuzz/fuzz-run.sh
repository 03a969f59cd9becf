#!/usr/bin/env bash
# One libFuzzer run of a harness: from the seed corpus SEEDS alone, by default for 5 seconds (the test
# command's short run), each input bounded to 5 seconds and 2 GiB. The inputs it finds go to WORK/corpus
# and what fails (crash, sanitizer report, leak, slow input) to WORK/artifacts; WORK is emptied first, so
# that the seeds in the repository are never written and every run starts from them alone. Any failure
# fails the run. Further options go to libFuzzer, later ones winning (-max_total_time=3600 for an hour).
# Usage: fuzz-run.sh HARNESS SEEDS WORK [libFuzzer options...]
set -euo pipefail
harness=$1
seeds=$2
work=$3
shift 3
rm -rf "$work"
mkdir -p "$work/corpus" "$work/artifacts"
here=$(dirname "$(realpath "$0")")
# The loopback guard that test.sh preloads into every process comes before ASan's runtime there.
export ASAN_OPTIONS="verify_asan_link_order=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export LSAN_OPTIONS="suppressions=$here/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
# Reports name source lines where LLVM's symbolizer is installed.
symbolizer=$(command -v llvm-symbolizer-16 || command -v llvm-symbolizer || true)
[ -z "$symbolizer" ] || export ASAN_SYMBOLIZER_PATH="${ASAN_SYMBOLIZER_PATH:-$symbolizer}"
# The files the harnesses hand to the readers: in memory where it can, since the preferences and
# known_hosts writers flush every write to the disk, which there costs nothing.
scratch=$(mktemp -d -p /dev/shm velkora-fuzz-XXXXXX 2>/dev/null || mktemp -d)
trap 'rm -rf "$scratch"' EXIT
TMPDIR="$scratch" "$harness" -max_total_time=5 -timeout=5 -rss_limit_mb=2048 -verbosity=0 -print_funcs=0 \
    -print_final_stats=1 -artifact_prefix="$work/artifacts/" "$@" "$work/corpus" "$seeds"
