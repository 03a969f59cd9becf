#!/usr/bin/env python3
"""Fails when a file under src/screens has more than 550 lines or a folder there holds more than 12 classes,
naming each; prints the figures. Run by tools/lint.sh.

A header counts as one class, or as the classes and structs it defines at its top level where it defines
more than one (a header of functions alone, such as a look's colours and words, counts as one)."""
import pathlib
import re
import sys

MAX_LINES = 550
MAX_CLASSES = 12
ROOT = pathlib.Path(__file__).resolve().parent.parent
SCREENS = ROOT / "src" / "screens"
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
    for failure in failures:
        print(f"check_screens: {failure}", file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
