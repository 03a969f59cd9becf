#!/usr/bin/env bash
# Fails on formatting drift and on clang-tidy findings (checks in .clang-tidy). Run by CTest as the
# test "lint" (label lint), so ./test.sh runs it with the other quick suites.
# Usage: tools/lint.sh BUILD_DIR
# BUILD_DIR must hold compile_commands.json and the generated moc headers, i.e. a configured and built tree.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:?usage: tools/lint.sh BUILD_DIR}")
if [ ! -f "$build/compile_commands.json" ]; then
    echo "No compile_commands.json in $build; configure it first (cmake --preset debug)" >&2
    exit 2
fi

status=0

# Formatting: every tracked C and C++ file of ours.
mapfile -t sources < <(git ls-files -- 'src/*.h' 'src/*.cpp' 'src/*.c' 'tests/*.h' 'tests/*.cpp' 'tests/*.c' \
    'bench/*.h' 'bench/*.cpp' 'bench/*.c' 'tools/*.h' 'tools/*.cpp' 'tools/*.c')
if ! clang-format --dry-run -Werror "${sources[@]}"; then
    echo "lint: formatting drift; clang-format -i the files above" >&2
    status=1
fi

# clang-tidy: the translation units of src/ and of the test fixtures in tests/support/, as the build
# compiles them. Test cases are Qt Test macro expansions, where these checks find nothing worth their
# time; moc's output is not ours.
mapfile -t units < <(python3 - "$build/compile_commands.json" "$PWD" <<'EOF'
import json, sys
root = sys.argv[2] + "/"
files = {entry["file"] for entry in json.load(open(sys.argv[1]))}
for name in sorted(files):
    if name.startswith((root + "src/", root + "tests/support/")) and "_autogen/" not in name:
        print(name)
EOF
)
if [ ${#units[@]} -eq 0 ]; then
    echo "lint: no translation units of src/ in $build/compile_commands.json" >&2
    exit 2
fi
# One clang-tidy per core, each unit's output and status in a file of its own; CTest's timeout bounds
# the whole run.
out=$(mktemp -d /tmp/velkora-lint-XXXXXX)
trap 'rm -rf "$out"' EXIT
printf '%s\0' "${units[@]}" | xargs -0 -n 1 -P "$(nproc)" sh -c '
    name=$(printf %s "$2" | tr / _)
    clang-tidy-16 -p "$0" --quiet --use-color=false "$2" >"$1/$name.out" 2>"$1/$name.err"
    echo $? >"$1/$name.rc"' "$build" "$out" || true
python3 tools/lint_tidy_findings.py "$out" || status=1
exit "$status"
