#!/usr/bin/env python3
"""Fails when a file includes across a boundary of the build: the core and the shell know nothing
of each other or of the program, the program's identity (and its tests) use only the shell's
plain part, the one without GTK, and the program uses none of the shell's inner parts. Inside the
core, each folder of a layer includes only the layers below it (CORE_LAYERS).

Usage: include_boundaries.py REPOSITORY PLAIN_SHELL_ROOT...
Each PLAIN_SHELL_ROOT is an include folder of the shell's plain part; what it holds is that part.
"""
import os
import re
import sys
from pathlib import Path

INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]')
SOURCE_SUFFIXES = {".cpp", ".hpp", ".h"}


# Each folder of launcher-core with the layers right below it; a layer may include its own and
# every one below it. "" is the core's top folder itself: the error type, the propagation helper
# and parallel_for, which every layer above os uses.
CORE_LAYERS = {
    "text": [],
    "toml": ["text"],
    "os": ["text"],
    "": ["os"],
    "paths": [""],
    "net": [""],
    "config": ["net", "paths", "toml"],
    "manifest": ["paths", "toml"],
    "launch": ["config"],
    "patch": ["launch", "manifest"],
}


def layers_reached(layer):
    reached = {layer}
    for below in CORE_LAYERS[layer]:
        reached |= layers_reached(below)
    return reached


def core_layer(relative: str):
    """The layer of a path under launcher-core/, or None when no layer holds it."""
    folder = relative.split("/", 1)[0] if "/" in relative else ""
    return folder if folder in CORE_LAYERS else None


def core_crossings(repository: Path):
    for path in files_under(repository / "launcher-core"):
        relative = path.relative_to(repository)
        layer = core_layer(path.relative_to(repository / "launcher-core").as_posix())
        if layer is None:
            yield f"{relative.as_posix()}: stands in no layer of the core (CORE_LAYERS)"
            continue
        allowed = layers_reached(layer)
        for number, name in includes(path):
            if not name.startswith("launcher-core/"):
                continue
            included = core_layer(name.removeprefix("launcher-core/"))
            if included is None:
                yield f"{relative.as_posix()}:{number}: includes {name}: a folder of no layer of the core"
            elif included not in allowed:
                yield (f"{relative.as_posix()}:{number}: includes {name}: the core's layer "
                       f"{layer or 'top'} includes {included or 'top'}, which is not below it")


def files_under(folder: Path):
    for path in sorted(folder.rglob("*")):
        if path.suffix in SOURCE_SUFFIXES and path.is_file():
            yield path


def includes(path: Path):
    for number, line in enumerate(path.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
        found = INCLUDE.match(line)
        if found:
            yield number, found.group(1)


def plain_shell_files(roots):
    plain = set()
    for root in roots:
        for folder, _, names in os.walk(root, followlinks=True):
            for name in names:
                plain.add(Path(os.path.relpath(os.path.join(folder, name), root)).as_posix())
    return plain


def main(argv):
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    repository = Path(argv[1])
    plain = plain_shell_files(argv[2:])
    if not plain:
        print("the shell's plain part holds no files: wrong include folders?", file=sys.stderr)
        return 2

    def is_gtk_part(name):
        return name.startswith("webshell/") and name not in plain

    # (folders, which files of them the rule covers, what they may not include, the boundary)
    rules = [
        (["launcher-core"], lambda _: True, lambda name: name.startswith(("webshell/", "launcher-app/")),
         "the core includes the shell or the program"),
        (["webshell"], lambda _: True, lambda name: name.startswith(("launcher-core/", "launcher-app/")),
         "the shell includes the core or the program"),
        (["webshell"], lambda relative: relative.with_suffix(".hpp").as_posix() in plain, is_gtk_part,
         "the shell's plain part includes its GTK part"),
        (["launcher-app/identity", "tests/identity"], lambda _: True, is_gtk_part,
         "the identity includes the shell's GTK part"),
        (["launcher-app"], lambda _: True, lambda name: name.startswith(("webshell/detail/", "webshell/extension/")),
         "the program includes the shell's inner parts"),
    ]
    crossings = 0
    for crossing in core_crossings(repository):
        print(crossing)
        crossings += 1
    for folders, covered, forbidden, boundary in rules:
        for folder in folders:
            for path in files_under(repository / folder):
                relative = path.relative_to(repository)
                if not covered(relative):
                    continue
                for number, name in includes(path):
                    if forbidden(name):
                        print(f"{relative.as_posix()}:{number}: includes {name}: {boundary}")
                        crossings += 1
    return 1 if crossings else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
