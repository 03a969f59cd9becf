#!/usr/bin/env bash
# Installs a build into a temporary prefix (with a space in its path, which the desktop entry's Exec
# must quote) and checks what a desktop needs to list and start Velkora: the binary, a desktop entry
# that desktop-file-validate accepts and that starts that binary, the icon the entry names, and AppStream
# metainfo that appstreamcli accepts and that launches that entry. Run by CTest as the test "install".
# Usage: tests/install/check_install.sh BUILD_DIR
set -euo pipefail
build=$(realpath "${1:?usage: check_install.sh BUILD_DIR}")
prefix=$(mktemp -d "/tmp/velkora install-XXXXXX")
trap 'rm -rf "$prefix"' EXIT
status=0
fail() {
    echo "install: $*" >&2
    status=1
}

if ! log=$(cmake --install "$build" --prefix "$prefix" 2>&1); then
    echo "$log" >&2
    fail "cmake --install failed (is the velkora target built?)"
    exit 1
fi

[ -f "$prefix/bin/velkora" ] && [ -x "$prefix/bin/velkora" ] || fail "bin/velkora is missing or not executable"

entry="$prefix/share/applications/Velkora.desktop"
if [ ! -f "$entry" ]; then
    fail "share/applications/Velkora.desktop is missing"
else
    # Hints pass; an error or a warning fails.
    if ! verdict=$(desktop-file-validate "$entry" 2>&1) || grep -qE ': (error|warning): ' <<<"$verdict"; then
        echo "$verdict" >&2
        fail "desktop-file-validate refuses Velkora.desktop"
    fi
    exec_line=$(sed -n 's/^Exec=//p' "$entry")
    [ "$exec_line" = "\"$prefix/bin/velkora\"" ] || fail "Velkora.desktop starts $exec_line, not $prefix/bin/velkora"
    icon=$(sed -n 's/^Icon=//p' "$entry")
    svg="$prefix/share/icons/hicolor/scalable/apps/$icon.svg"
    if [ -z "$icon" ] || [ ! -f "$svg" ]; then
        fail "the icon Velkora.desktop names ($icon) is not in share/icons/hicolor/scalable/apps/"
    else
        python3 - "$svg" <<'PYTHON' || fail "$icon.svg is not a square SVG image"
import sys, xml.etree.ElementTree as tree
root = tree.parse(sys.argv[1]).getroot()
x, y, width, height = (float(v) for v in root.get("viewBox", "").replace(",", " ").split())
sys.exit(0 if root.tag == "{http://www.w3.org/2000/svg}svg" and width == height > 0 else 1)
PYTHON
    fi
fi

metainfo=("$prefix"/share/metainfo/*.metainfo.xml)
if [ ${#metainfo[@]} -ne 1 ] || [ ! -f "${metainfo[0]}" ]; then
    fail "share/metainfo/ holds no metainfo file, or more than one"
else
    appstreamcli validate --no-net "${metainfo[0]}" || fail "appstreamcli refuses $(basename "${metainfo[0]}")"
    launchable=$(python3 -c 'import sys, xml.etree.ElementTree as tree
print(tree.parse(sys.argv[1]).getroot().findtext("launchable[@type=\"desktop-id\"]", ""))' "${metainfo[0]}")
    [ "$launchable" = "Velkora.desktop" ] || fail "the metainfo launches '$launchable', not Velkora.desktop"
    id=$(python3 -c 'import sys, xml.etree.ElementTree as tree
print(tree.parse(sys.argv[1]).getroot().findtext("id", ""))' "${metainfo[0]}")
    [ "$(basename "${metainfo[0]}")" = "$id.metainfo.xml" ] || fail "the metainfo file is not named after its id $id"
fi

[ "$status" -eq 0 ] && echo "install: binary, desktop entry, icon and metainfo in place and valid"
exit "$status"
