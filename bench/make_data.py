#!/usr/bin/env python3
"""Writes the benchmark data sets, the same bytes on every run.

Usage: make_data.py OUT_FOLDER REPO_ROOT

OUT_FOLDER/server/ becomes the data server's root:
  w1/files/...        about 1 GiB in a few hundred files of 1 KiB to 64 MiB
  w1/manifest.toml    every w1 file
  w1/manifest-half.toml   a subset of about half the bytes
  w3/files/...        20,000 files of 1 to 16 KiB
  w3/manifest.toml
  w4/files/...        100,000 small files
  w4/manifest-100k.toml, w4/manifest-50k.toml, w4/manifest-10k.toml (the first 50,000 and
                      10,000 entries)
Beside each manifest: <name>.paths (one relative path a line) and <name>.md5 (md5sum -c input).
A stamp file marks a finished set, so a second run reuses it.
"""
import json
import os
import random
import subprocess
import sys

KIB = 1024
MIB = 1024 * KIB
GIB = 1024 * MIB
STAMP_VERSION = "4"


def pool_bytes(seed, size):
    # One block of pseudo-random bytes that every file slices from: generating 1 GiB with
    # Python's generator alone would take about a minute.
    return random.Random(seed).randbytes(size)


def write_file(path, header, pool, offset, size):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    head = header[:size]
    body = size - len(head)
    with open(path, "wb") as f:
        f.write(head)
        while body > 0:
            start = offset % len(pool)
            piece = pool[start:start + body]
            f.write(piece)
            body -= len(piece)
            offset += len(piece)


def w1_sizes(rng):
    # Log-uniform between 1 KiB and 64 MiB, scaled so that the whole is about 1 GiB; the
    # largest size appears at least once.
    count = 300
    sizes = [int(2 ** rng.uniform(10, 26)) for _ in range(count)]
    sizes[rng.randrange(count)] = 64 * MIB
    for _ in range(8):
        scale = GIB / sum(sizes)
        sizes = [min(64 * MIB, max(KIB, int(s * scale))) for s in sizes]
    return sizes


def make_w1(root, pool, rng):
    files = os.path.join(root, "w1", "files")
    for i, size in enumerate(w1_sizes(rng)):
        rel = f"pack{i % 12:02d}/part-{i:03d}.bin"
        write_file(os.path.join(files, rel), f"w1 {rel}\n".encode(), pool, rng.randrange(len(pool)), size)


def make_small(root, name, pool, rng, count, per_folder, low, high):
    files = os.path.join(root, name, "files")
    for i in range(count):
        rel = f"d{i // per_folder:03d}/f{i:06d}.dat"
        size = rng.randint(low, high)
        write_file(os.path.join(files, rel), f"{name} {rel}\n".encode(), pool, rng.randrange(len(pool)), size)


def parse_entries(manifest_text):
    """(path, size, md5) per [[files]] block of a manifest written by make-manifest.py."""
    entries = []
    current = {}
    for line in manifest_text.splitlines():
        if line == "[[files]]":
            current = {}
            entries.append(current)
        elif entries and " = " in line:
            key, value = line.split(" = ", 1)
            current[key] = value
    return [(json.loads(e["path"]), int(e["size"]), json.loads(e["md5"])) for e in entries]


def write_manifest(path, entries):
    lines = ["manifest_version = 1", 'hash_algorithm = "md5"']
    for rel, size, md5 in entries:
        lines += ["", "[[files]]", f"path = {json.dumps(rel)}", f"size = {size}", f"md5 = {json.dumps(md5)}"]
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")
    base = path[: -len(".toml")]
    with open(base + ".paths", "w") as f:
        f.writelines(rel + "\n" for rel, _, _ in entries)
    with open(base + ".md5", "w") as f:
        f.writelines(f"{md5}  {rel}\n" for rel, _, md5 in entries)


def full_manifest(repo, folder):
    text = subprocess.run([sys.executable, os.path.join(repo, "scripts", "make-manifest.py"), folder],
                          check=True, capture_output=True, text=True).stdout
    return parse_entries(text)


def main():
    out, repo = sys.argv[1], sys.argv[2]
    root = os.path.join(out, "server")
    stamp = os.path.join(out, "data.stamp")
    if os.path.exists(stamp) and open(stamp).read() == STAMP_VERSION:
        print("make_data: data sets already in place")
        return
    subprocess.run(["rm", "-rf", root, stamp], check=True)
    pool = pool_bytes(11, 72 * MIB)
    rng = random.Random(2024)

    print("make_data: w1 (about 1 GiB)", flush=True)
    make_w1(root, pool, rng)
    w1 = full_manifest(repo, os.path.join(root, "w1", "files"))
    write_manifest(os.path.join(root, "w1", "manifest.toml"), w1)
    half, total = [], 0
    for entry in w1:
        if total + entry[1] <= sum(e[1] for e in w1) // 2:
            half.append(entry)
            total += entry[1]
    write_manifest(os.path.join(root, "w1", "manifest-half.toml"), half)

    print("make_data: w3 (20,000 files of 1 to 16 KiB)", flush=True)
    make_small(root, "w3", pool, rng, 20_000, 100, KIB, 16 * KIB)
    write_manifest(os.path.join(root, "w3", "manifest.toml"), full_manifest(repo, os.path.join(root, "w3", "files")))

    print("make_data: w4 (100,000 small files)", flush=True)
    make_small(root, "w4", pool, rng, 100_000, 1000, 16, 256)
    w4 = full_manifest(repo, os.path.join(root, "w4", "files"))
    write_manifest(os.path.join(root, "w4", "manifest-100k.toml"), w4)
    write_manifest(os.path.join(root, "w4", "manifest-50k.toml"), w4[:50_000])
    write_manifest(os.path.join(root, "w4", "manifest-10k.toml"), w4[:10_000])

    subprocess.run(["chmod", "-R", "a+rX", root], check=True)
    with open(stamp, "w") as f:
        f.write(STAMP_VERSION)


if __name__ == "__main__":
    main()
