#!/usr/bin/env python3
"""Checks the include layering of the source tree.

    tools/check-layers.py [<source root>]

Layers, lowest first; a file may include its own layer and the ones below:

    standards/        standards/ only
    framework/        standards/, framework/
    config/           standards/, framework/, config/
    updater/          the above and updater/
    page_services/S/  the above (not updater/) and page_services/S/ itself
    src/              everything but tests/
    tests/            everything

Every quoted include is spelled from the repository root (or, for a header
the build generates, from the generated folder, which mirrors the source
folders): it names a file of the tree, a configured file's `.in` source, or
an embedded-data header `<folder>/<target>_embedded.h` of an existing
folder. Prints one line per offending include (file:line: what and why) and
exits with status 1 when there is any.
"""
import os
import re
import sys

SOURCE_SUFFIXES = (".cc", ".h", ".c")
LAYERED = ("standards", "framework", "config", "updater", "page_services", "src", "tests")
# Generated headers that are neither configured nor embedded-data headers.
GENERATED = {"framework/win32/webview2_compat/webview2_interface_ids.h"}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')


def owner(path):
    """The layer a repository path belongs to: (top folder, service or None)."""
    parts = path.split("/")
    if parts[0] == "page_services" and len(parts) > 2:
        return parts[0], parts[1]
    return parts[0], None


def allowed(source, target):
    """None when `source` may include `target`, else the rule it breaks."""
    top, service = owner(source)
    t_top, t_service = owner(target)
    below_services = {"standards", "framework", "config"}
    rules = {
        "standards": ({"standards"}, "standards/ includes only standards/"),
        "framework": ({"standards", "framework"},
                      "framework/ includes only standards/ and framework/"),
        "config": (below_services, "config/ includes only standards/, framework/ and config/"),
        "updater": (below_services | {"updater"},
                    "updater/ includes only standards/, framework/, config/ and updater/"),
        "src": (set(LAYERED) - {"tests"}, "src/ does not include tests/"),
    }
    if top == "tests":
        return None
    if top == "page_services":
        if t_top in below_services:
            return None
        if t_top == "page_services" and t_service == service and service is not None:
            return None
        return (f"page_services/{service}/ includes only standards/, framework/, config/ "
                f"and page_services/{service}/")
    if top in rules:
        permitted, rule = rules[top]
        return None if t_top in permitted else rule
    return None


def resolves(root, target):
    if os.path.isfile(os.path.join(root, target)):
        return True
    if os.path.isfile(os.path.join(root, target + ".in")):
        return True
    if target in GENERATED:
        return True
    folder, name = os.path.split(target)
    return name.endswith("_embedded.h") and folder != "" and os.path.isdir(
        os.path.join(root, folder))


def tree_headers(root):
    """Names of the headers of the tree, so that one reached through an
    include folder by its bare name (`<name.h>`) is caught."""
    names = set()
    for top in LAYERED:
        for _, _, files in os.walk(os.path.join(root, top)):
            names.update(f for f in files if f.endswith(".h"))
    return names


def check(root):
    problems = []
    headers = tree_headers(root)
    for top in LAYERED:
        for folder, dirs, files in os.walk(os.path.join(root, top)):
            dirs.sort()
            for name in sorted(files):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                full = os.path.join(folder, name)
                path = os.path.relpath(full, root).replace(os.sep, "/")
                with open(full, encoding="utf-8", errors="replace") as f:
                    lines = f.readlines()
                for number, line in enumerate(lines, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    quote, target = m.groups()
                    ours = target.split("/")[0] in LAYERED
                    if quote == "<":
                        if (ours and "/" in target) or target in headers:
                            problems.append(f'{path}:{number}: includes <{target}>: '
                                            f'headers of the tree are included with quotes')
                        continue
                    if not resolves(root, target):
                        problems.append(f'{path}:{number}: includes "{target}", which is not '
                                        f'spelled from the repository root')
                        continue
                    rule = allowed(path, target)
                    if rule:
                        problems.append(f'{path}:{number}: includes "{target}": {rule}')
    return problems


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                           os.path.join(os.path.dirname(__file__), ".."))
    problems = check(root)
    for p in problems:
        print(p)
    if problems:
        print(f"{len(problems)} include(s) against the layering; see tools/check-layers.py",
              file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
