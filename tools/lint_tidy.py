#!/usr/bin/env python3
"""Prints the findings of the clang-tidy runs tools/lint.sh made, once each, and fails when any is left.

Usage: lint_tidy_findings.py OUTPUT_DIR (UNIT.out, UNIT.err and UNIT.rc per translation unit).

clang-tidy 16's cppcoreguidelines-avoid-reference-coroutine-parameters reports every reference
parameter written anywhere inside a coroutine, not only the coroutine's own (fixed in clang-tidy 17):
a lambda's parameters, the copy and move constructors of a lambda's closure (reported at its '['),
and the parameters of a function type such as std::function<void(T &)>. Those are dropped here, so the
check keeps guarding what it is for without a NOLINT on every lambda inside a coroutine.
"""
import pathlib
import re
import sys

COROUTINE_CHECK = "cppcoreguidelines-avoid-reference-coroutine-parameters"
HEAD = re.compile(r"^(?P<file>[^\s:][^:]*):(?P<line>\d+):(?P<col>\d+): (?P<kind>error|warning|note): .*$")
CLOSERS = {")": "(", ">": "<", "]": "[", "}": "{"}


def belongs_to_coroutine(path, line, col):
    """Whether the parameter at path:line:col is the enclosing function's own: the nearest bracket left
    open before it is a '(' that follows no ']' (a lambda's) and that sits inside no open '<' (a function
    type's, as in std::function<void(T &)>). Anything it cannot tell counts as the coroutine's."""
    try:
        lines = pathlib.Path(path).read_text(errors="replace").splitlines(keepends=True)
        if lines[line - 1][col - 1 : col] == "[":
            return False
        text = "".join(lines[: line - 1]) + lines[line - 1][: col - 1]
    except (OSError, IndexError):
        return True
    depth = {opener: 0 for opener in CLOSERS.values()}
    parameters_open = False
    for at in range(len(text) - 1, -1, -1):
        char = text[at]
        if parameters_open and char in ";{}" and depth["("] == depth["<"] == 0:
            break  # the declaration begins here: no '<' holds its parameter list
        if char in CLOSERS:
            depth[CLOSERS[char]] += 1
        elif char in depth and depth[char]:
            depth[char] -= 1
        elif char == "(" and not parameters_open:
            if text[:at].rstrip().endswith("]"):
                return False
            parameters_open = True
        elif char in depth:
            return False  # an open '<' around the parameter list, or a '[' or '{' before it
    return True


def blocks(text):
    """Each finding with its notes and source excerpts, as (first line, whole text)."""
    current = None
    for line in text.splitlines():
        head = HEAD.match(line)
        if head and head["kind"] != "note":
            if current:
                yield current
            current = [line]
        elif current is not None:
            current.append(line)
    if current:
        yield current


def main():
    folder = pathlib.Path(sys.argv[1])
    seen = set()
    findings = []
    failed = []
    for rc_file in sorted(folder.glob("*.rc")):
        unit = str(rc_file)[: -len(".rc")]
        output = pathlib.Path(unit + ".out").read_text(errors="replace")
        found = list(blocks(output))
        if rc_file.read_text().strip() != "0" and not found:
            failed.append((pathlib.Path(unit).name, pathlib.Path(unit + ".err").read_text(errors="replace")))
        for block in found:
            head = HEAD.match(block[0])
            if f"[{COROUTINE_CHECK}" in block[0] and not belongs_to_coroutine(
                head["file"], int(head["line"]), int(head["col"])
            ):
                continue
            key = (pathlib.Path(head["file"]).resolve(), head["line"], head["col"], block[0].split(": ", 2)[-1])
            if key not in seen:
                seen.add(key)
                findings.append("\n".join(block))
    for text in findings:
        print(text)
    for name, err in failed:
        print(f"lint: clang-tidy failed on {name} without a finding:\n{err}", file=sys.stderr)
    if findings:
        print(f"lint: {len(findings)} clang-tidy finding(s) above (checks and reasons in .clang-tidy)", file=sys.stderr)
    return 1 if findings or failed else 0


if __name__ == "__main__":
    sys.exit(main())
