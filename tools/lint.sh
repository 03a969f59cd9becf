#!/usr/bin/env bash
# Fails on formatting drift, on clang-tidy findings (checks in .clang-tidy) and on a file or folder under
# src/screens grown past its bounds or a library past its share of the code (tools/check_screens.py),
# naming the file and the finding. Run by CTest as the test "lint" (label lint), so ./test.sh runs it with
# the other quick suites.
# Usage: tools/lint.sh BUILD_DIR
# BUILD_DIR must hold compile_commands.json and the generated moc headers, i.e. a configured and built
# tree. In a tree that ran it before, clang-tidy checks only the units that changed since (tools/lint_tidy.py).
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:?usage: tools/lint.sh BUILD_DIR}")
if [ ! -f "$build/compile_commands.json" ]; then
    echo "No compile_commands.json in $build; configure it first (cmake --preset debug)" >&2
    exit 2
fi

status=0

# Formatting: every tracked C and C++ file of ours, a batch per core.
if ! git ls-files -z -- 'src/*.h' 'src/*.cpp' 'src/*.c' 'tests/*.h' 'tests/*.cpp' 'tests/*.c' \
    'bench/*.h' 'bench/*.cpp' 'bench/*.c' 'tools/*.h' 'tools/*.cpp' 'tools/*.c' |
    xargs -0 -n 16 -P "$(nproc)" clang-format --dry-run -Werror; then
    echo "lint: formatting drift; clang-format -i the files above" >&2
    status=1
fi

python3 tools/check_screens.py >/dev/null || status=1

python3 tools/lint_tidy.py "$build" || status=$?
exit "$status"
