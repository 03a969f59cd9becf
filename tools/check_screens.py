#!/usr/bin/env python3
"""Fails when a file under src/screens has more than 550 lines, a folder there holds more than 12 classes, or
a library's folder of src/ holds 30 % of the code or more (lines of .h and .cpp), naming each; prints the
figures. Run by tools/lint.sh.

A header counts as one class, or as the classes and structs it defines at its top level where it defines
more than one (a header of functions alone, such as a look's colours and words, counts as one)."""
import pathlib
import re
import sys

MAX_LINES = 550
MAX_CLASSES = 12
MAX_SHARE = 0.30
ROOT = pathlib.Path(__file__).resolve().parent.parent
SOURCES = ROOT / "src"
SCREENS = SOURCES / "screens"
# A definition at the top level: "class Name ..." or "struct Name ..." at the start of a line, not a
# forward declaration ("class Name;").
DEFINITION = re.compile(r"^(?:class|struct)\s+\w+(?![^;\n]*;)", re.MULTILINE)


def lines_of(path):
    with open(path, encoding="utf-8") as text:
        return sum(1 for _ in text)


def classes_in(header):
    return max(1, len(DEFINITION.findall(header.read_text(encoding="utf-8"))))


def main():
    failures = []
    for source in sorted(SCREENS.rglob("*")):
        if source.suffix in (".h", ".cpp") and (count := lines_of(source)) > MAX_LINES:
            failures.append(f"{source.relative_to(ROOT)}: {count} lines, more than {MAX_LINES}")
    print("classes per folder under src/screens:")
    for folder in sorted({SCREENS, *(path for path in SCREENS.rglob("*") if path.is_dir())}):
        count = sum(classes_in(header) for header in folder.glob("*.h"))
        print(f"  {folder.relative_to(ROOT)}: {count}")
        if count > MAX_CLASSES:
            failures.append(f"{folder.relative_to(ROOT)}: {count} classes, more than {MAX_CLASSES}")
    code = {library: sum(lines_of(source) for source in library.rglob("*") if source.suffix in (".h", ".cpp"))
            for library in SOURCES.iterdir() if library.is_dir()}
    total = sum(code.values())
    print("share of the code per library:")
    for library, count in sorted(code.items(), key=lambda item: -item[1]):
        print(f"  {library.relative_to(ROOT)}: {count} lines, {100 * count / total:.1f} %")
        if count >= MAX_SHARE * total:
            failures.append(f"{library.relative_to(ROOT)}: {100 * count / total:.1f} % of the code, "
                            f"not under {100 * MAX_SHARE:.0f} %")
    for failure in failures:
        print(f"check_screens: {failure}", file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
