#!/usr/bin/env python3
"""clang-tidy over the translation units of src/ and of the test fixtures in tests/support/, as the build
compiles them, one clang-tidy per core; prints each finding once and fails when any is left. Run by
tools/lint.sh. Test cases are Qt Test macro expansions, where these checks find nothing worth their time;
moc's output is not ours.

Usage: lint_tidy.py BUILD_DIR (a configured and built tree: compile_commands.json, moc's headers, and
ninja's record of the headers each object was compiled from)

In a unity build (the debug preset's) a unit is a library: a generated file that includes all of CMake's
batches of its sources (each batch a generated file that includes several sources). clang-tidy then
parses and matches the Qt and standard headers once per library instead of once per source, which is
most of its time (a third of the CPU of a clang-tidy per batch). The unity build already needs a
library's sources to have no file-local names alike, so they compile as one. A finding names the
source's own file and line as it would alone; what clang-tidy says of the generated files themselves
(that they include .cpp files) is not ours.

The build gives most units a precompiled header (gcc's, which clang-tidy cannot read) with
`-include .../cmake_pch.hxx`: clang-tidy is given each unit's command without it, so it reads the unit as
written, which includes what it uses.

A unit that passed is not checked again while nothing that decides its result has changed: its own
text, the text of its sources and of every header their last compile read (ninja's deps log, system headers included), its
compile command, the .clang-tidy files above it, clang-tidy's version and this script. A pass leaves a
mark under BUILD_DIR/lint-cache/tidy/ named by the hash of all of that; marks no unit matches any more
are removed. A unit with an object file missing or older than its source or one of those headers was
not compiled from what is there now, so its header list may be wrong: it is checked, and leaves no mark.

clang-tidy 16's cppcoreguidelines-avoid-reference-coroutine-parameters reports every reference
parameter written anywhere inside a coroutine, not only the coroutine's own (fixed in clang-tidy 17):
a lambda's parameters, the copy and move constructors of a lambda's closure (reported at its '['),
and the parameters of a function type such as std::function<void(T &)>. Those are dropped here, so the
check keeps guarding what it is for without a NOLINT on every lambda inside a coroutine.
"""
import concurrent.futures
import hashlib
import json
import os
import pathlib
import re
import shlex
import subprocess
import sys
import time

TIDY = "clang-tidy-16"

COROUTINE_CHECK = "cppcoreguidelines-avoid-reference-coroutine-parameters"
BATCH = re.compile(r"/Unity/unity_(\d+)_cxx\.cxx$")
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


class Digests:
    """Content hashes of files, each file read once."""

    def __init__(self):
        self.known = {}

    def of(self, path):
        if path not in self.known:
            try:
                self.known[path] = hashlib.sha256(pathlib.Path(path).read_bytes()).hexdigest()
            except OSError:
                self.known[path] = "missing"
        return self.known[path]


def units(build, root):
    """Each unit of ours as (compile command, the build's entries it stands for), by file: our sources that
    the build compiles alone, and one unit per library of all its unity batches
    (build/src/<folder>/CMakeFiles/<target>.dir/Unity/unity_N_cxx.cxx, and the test fixtures' under
    build/tests/CMakeFiles/velkora_test_support.dir/), written to BUILD_DIR/lint-cache/units/<target>.cxx."""
    ours = (f"{root}/src/", f"{root}/tests/support/")
    batch_roots = (f"{build}/src/", f"{build}/tests/CMakeFiles/velkora_test_support.dir/")
    chosen = {}
    batches = {}
    for entry in json.loads((build / "compile_commands.json").read_text()):
        name = entry["file"]
        if name.startswith(batch_roots) and BATCH.search(name):
            batches.setdefault(os.path.dirname(name), {}).setdefault(name, as_written(entry))
        elif name.startswith(ours) and "_autogen/" not in name and name not in chosen:
            entry = as_written(entry)
            chosen[name] = (entry, [entry])
    folder = build / "lint-cache" / "units"
    folder.mkdir(parents=True, exist_ok=True)
    for batch_folder, parts in sorted(batches.items()):
        names = sorted(parts, key=lambda name: int(BATCH.search(name)[1]))
        unit = folder / f"{pathlib.Path(batch_folder).parent.name.removesuffix('.dir')}.cxx"
        text = "".join(f'#include "{name}"\n' for name in names)
        if not unit.is_file() or unit.read_text() != text:
            unit.write_text(text)
        first = parts[names[0]]
        entry = dict(first, file=str(unit), arguments=[str(unit) if word == first["file"] else word
                                                      for word in first["arguments"]])
        chosen[str(unit)] = (entry, [parts[name] for name in names])
    return chosen


def as_written(entry):
    """The compile command of a unit without the build's precompiled header."""
    words = shlex.split(entry["command"]) if "command" in entry else list(entry["arguments"])
    kept = []
    at = 0
    while at < len(words):
        if words[at] == "-include" and words[at + 1 : at + 2] and words[at + 1].endswith("/cmake_pch.hxx"):
            at += 2
            continue
        if words[at] != "-Winvalid-pch":
            kept.append(words[at])
        at += 1
    plain = {key: value for key, value in entry.items() if key not in ("command", "arguments")}
    plain["arguments"] = kept
    return plain


def object_file(entry):
    words = shlex.split(entry["command"]) if "command" in entry else entry["arguments"]
    if "-o" not in words[:-1]:
        return None
    return os.path.normpath(os.path.join(entry["directory"], words[words.index("-o") + 1]))


def recorded_headers(build):
    """What ninja's deps log says each object's last compile read, by the object's absolute path."""
    try:
        listing = subprocess.run(["ninja", "-C", str(build), "-t", "deps"], capture_output=True, text=True,
                                 check=True).stdout
    except (OSError, subprocess.CalledProcessError):
        return {}
    headers = {}
    current = None
    for line in listing.splitlines():
        if not line.strip():
            current = None
        elif not line[0].isspace():
            target = line.split(": #deps ", 1)[0]
            current = headers.setdefault(os.path.normpath(os.path.join(build, target)), [])
        elif current is not None:
            current.append(os.path.normpath(os.path.join(build, line.strip())))
    return headers


def mark_of(entry, parts, headers, fixed, digests):
    """The name of the mark a pass of this unit leaves, and whether its header list can be trusted: a unit
    compiled before its source or a header last changed may read other headers now."""
    read = set()
    trusted = True
    for part in parts:
        obj = object_file(part)
        part_read = headers.get(obj, []) if obj else []
        try:
            built = os.stat(obj).st_mtime_ns if part_read else None
            trusted = trusted and built is not None and all(
                os.stat(path).st_mtime_ns <= built for path in [part["file"], *part_read])
        except OSError:
            trusted = False
        read.update([part["file"], *part_read])
    key = hashlib.sha256(fixed.encode())
    key.update(json.dumps(entry, sort_keys=True).encode())
    folder = pathlib.Path(entry["file"]).parent
    for config in [folder, *folder.parents]:
        if (config / ".clang-tidy").is_file():
            key.update(f"{config}/.clang-tidy {digests.of(config / '.clang-tidy')}\n".encode())
    for path in sorted({entry["file"], *read}):
        key.update(f"{path} {digests.of(path)}\n".encode())
    return key.hexdigest(), trusted


def findings_of(output, build):
    """The findings in one clang-tidy output that count, each with its notes: none in a file the build
    generated."""
    kept = []
    for block in blocks(output):
        head = HEAD.match(block[0])
        if os.path.abspath(head["file"]).startswith(f"{build}/"):
            continue
        if f"[{COROUTINE_CHECK}" in block[0] and not belongs_to_coroutine(
            head["file"], int(head["line"]), int(head["col"])
        ):
            continue
        kept.append((head, "\n".join(block)))
    return kept


def check(commands, name):
    started = time.monotonic()
    # GCC's warning options that clang does not know (see CMakeLists.txt) are no finding.
    run = subprocess.run([TIDY, "-p", str(commands), "--quiet", "--use-color=false",
                          "--extra-arg=-Wno-unknown-warning-option", name], capture_output=True, text=True,
                         errors="replace")
    return run, time.monotonic() - started


def main():
    build = pathlib.Path(sys.argv[1]).resolve()
    root = str(pathlib.Path(__file__).resolve().parent.parent)
    chosen = units(build, root)
    if not chosen:
        print(f"lint: no translation units of src/ in {build}/compile_commands.json", file=sys.stderr)
        return 2
    cache = build / "lint-cache"
    marks = cache / "tidy"
    marks.mkdir(parents=True, exist_ok=True)
    (cache / "compile_commands.json").write_text(json.dumps([entry for entry, _ in chosen.values()], indent=0))
    times_file = cache / "tidy-seconds.json"
    try:
        seconds = json.loads(times_file.read_text())
    except (OSError, ValueError):
        seconds = {}

    version = subprocess.run([TIDY, "--version"], capture_output=True, text=True, check=True).stdout
    fixed = version + pathlib.Path(__file__).read_text()
    headers = recorded_headers(build)
    digests = Digests()
    mark = {name: mark_of(entry, parts, headers, fixed, digests) for name, (entry, parts) in chosen.items()}
    unchanged = [name for name, (key, trusted) in mark.items() if trusted and (marks / key).exists()]
    # The longest first, so that no long unit starts last while the other cores idle.
    todo = sorted(set(chosen) - set(unchanged), key=lambda name: (-seconds.get(name, 1e9), name))

    seen = set()
    findings = []
    failed = []
    passed = set(unchanged)
    with concurrent.futures.ThreadPoolExecutor(max_workers=len(os.sched_getaffinity(0))) as pool:
        for name, (run, took) in zip(todo, pool.map(lambda name: check(cache, name), todo)):
            seconds[name] = round(took, 2)
            found = findings_of(run.stdout, build)
            # clang-tidy fails on the findings in a generated unity batch too, which are dropped; an error
            # that names no file (a bad option, an unreadable file) fails the lint.
            unexplained = any(line.startswith("error: ") for line in (run.stdout + run.stderr).splitlines())
            if run.returncode != 0 and (unexplained or not list(blocks(run.stdout))):
                failed.append((name, run.stderr))
            elif not found:
                passed.add(name)
            for head, text in found:
                what = text.split("\n", 1)[0].split(": ", 2)[-1]
                key = (pathlib.Path(head["file"]).resolve(), head["line"], head["col"], what)
                if key not in seen:
                    seen.add(key)
                    findings.append(text)

    # An untrusted unit keeps the mark it may match once it is built again, but leaves no new one.
    keep = {key for name, (key, trusted) in mark.items() if trusted and name in passed}
    keep |= {key for key, trusted in mark.values() if not trusted and (marks / key).exists()}
    for stale in marks.iterdir():
        if stale.name not in keep:
            stale.unlink()
    for key in keep:
        (marks / key).touch()
    times_file.write_text(json.dumps({name: seconds[name] for name in chosen if name in seconds}, indent=0))

    for text in findings:
        print(text)
    for name, err in failed:
        print(f"lint: clang-tidy failed on {name} without a finding:\n{err}", file=sys.stderr)
    print(f"lint: clang-tidy checked {len(todo)} of {len(chosen)} translation units; the other {len(unchanged)} "
          f"passed before and nothing they depend on has changed", file=sys.stderr)
    if findings:
        print(f"lint: {len(findings)} clang-tidy finding(s) above (checks and reasons in .clang-tidy)", file=sys.stderr)
    return 1 if findings or failed else 0


if __name__ == "__main__":
    sys.exit(main())
