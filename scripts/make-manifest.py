#!/usr/bin/env python3
"""Writes the patch manifest for a folder: every file's relative path, size and MD5.

Usage: make-manifest.py FOLDER [-o MANIFEST] [--exclude RELATIVE_PATH ...]

Paths are written with "/" separators, sorted, relative to FOLDER. The manifest itself is left
out when it is written inside FOLDER.
"""
import argparse
import datetime
import hashlib
import json
import os
import sys


def md5_of(path):
    digest = hashlib.md5()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def toml_string(text):
    # A JSON string without ASCII escaping is a valid TOML basic string.
    return json.dumps(text, ensure_ascii=False)


def collect(folder, excluded):
    entries = []
    for root, dirs, files in os.walk(folder):
        dirs.sort()
        for name in sorted(files):
            full = os.path.join(root, name)
            relative = os.path.relpath(full, folder).replace(os.sep, "/")
            if relative in excluded or not os.path.isfile(full):
                continue
            entries.append((relative, os.path.getsize(full), md5_of(full)))
    return sorted(entries)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("folder")
    parser.add_argument("-o", "--output", help="manifest file (default: standard output)")
    parser.add_argument("--exclude", action="append", default=[], help="relative path to leave out")
    args = parser.parse_args()

    folder = os.path.abspath(args.folder)
    if not os.path.isdir(folder):
        sys.exit(f"make-manifest: not a folder: {args.folder}")
    excluded = set(args.exclude)
    if args.output:
        output = os.path.abspath(args.output)
        if os.path.commonpath([folder, output]) == folder:
            excluded.add(os.path.relpath(output, folder).replace(os.sep, "/"))

    lines = [
        "manifest_version = 1",
        'hash_algorithm = "md5"',
        f"generated_at = {toml_string(datetime.datetime.now(datetime.timezone.utc).isoformat(timespec='seconds'))}",
    ]
    for path, size, md5 in collect(folder, excluded):
        lines += ["", "[[files]]", f"path = {toml_string(path)}", f"size = {size}", f"md5 = {toml_string(md5)}"]
    text = "\n".join(lines) + "\n"

    if args.output:
        with open(args.output, "w", encoding="utf-8") as f:
            f.write(text)
    else:
        sys.stdout.write(text)


if __name__ == "__main__":
    main()
