#!/usr/bin/env python3
"""Times headless patch runs against the hand-made baseline and prints the table.

Called by bench/run.sh once the data sets exist and the data server listens. Every measured
command runs under GNU time (`/usr/bin/time -f '%e %M'`): wall seconds and peak resident KiB;
the figures are medians over the repetitions. The candidates and the baseline alternate, so that
a drift of the machine touches all alike.

The candidate is kestrelvane_launcher as built. With --before, a second: kestrelvane_launcher
built from an earlier revision, measured in the same runs, so that its figures stand beside the
new ones.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

EXE_NAME = "kestrelvane_launcher"


def settle():
    # Dirty pages of the previous run must not be written back on the next run's time.
    subprocess.run(["sync"], check=True)


def timed(command, cwd, stdout=subprocess.DEVNULL):
    """(wall seconds, peak KiB) of one run of `command`; fails loudly on a non-zero exit."""
    settle()
    with tempfile.NamedTemporaryFile("r", suffix=".time") as report:
        done = subprocess.run(["/usr/bin/time", "-f", "%e %M", "-o", report.name] + command, cwd=cwd,
                              stdout=stdout, stderr=subprocess.PIPE, text=True)
        if done.returncode != 0:
            sys.exit(f"measure: {' '.join(command)} failed in {cwd} ({done.returncode}):\n{done.stderr[-2000:]}")
        wall, peak = report.read().split()[-2:]
        return float(wall), int(peak)


def median_of(samples):
    return statistics.median(w for w, _ in samples), statistics.median(m for _, m in samples)


class Bench:
    def __init__(self, out, port, launchers, runs):
        self.server = os.path.join(out, "server")
        self.work = os.path.join(out, "work")
        self.base_url = f"http://127.0.0.1:{port}"
        self.launchers = launchers  # candidate name -> executable
        self.runs = runs
        self.rows = []
        self.figures = {}
        os.makedirs(self.work, exist_ok=True)

    # --- launcher folders -------------------------------------------------------------------

    def launcher_folder(self, name, candidate, manifest, data, prefill=None):
        """A fresh launcher folder: the executable, its configuration and, if asked, the data
        already in place (hard links to the server's files, which a run with nothing to
        download only reads)."""
        folder = os.path.join(self.work, f"{name}-{candidate}")
        shutil.rmtree(folder, ignore_errors=True)
        if prefill:
            subprocess.run(["cp", "-al", prefill, folder], check=True)
        else:
            os.makedirs(folder)
        shutil.copy2(self.launchers[candidate], os.path.join(folder, EXE_NAME))
        self.configure(folder, manifest, data)
        return folder

    def configure(self, folder, manifest, data):
        with open(os.path.join(folder, EXE_NAME + ".toml"), "w") as f:
            f.write(f'config_version = 1\ntitle = "bench"\n'
                    f'launcher_url = "{self.base_url}/index.html"\n'
                    f'manifest_url = "{self.base_url}/{manifest}"\n'
                    f'data_url = "{self.base_url}/{data}/"\n'
                    f'[calls]\ngame = "game.exe"\n[security]\nallow_http = true\n')

    def patch(self, folder, expect_downloads):
        log = folder + ".log"
        with open(log, "w") as stdout:
            result = timed([os.path.join(folder, EXE_NAME), "--headless-patch"], folder, stdout)
        text = open(log).read()
        if "PATCH_OK" not in text:
            sys.exit(f"measure: no PATCH_OK in {log}")
        patched = int(text.split('"files_patched": ')[1].split(",")[0].split()[0])
        if patched != expect_downloads:
            sys.exit(f"measure: {patched} files patched in {folder}, expected {expect_downloads}")
        return result

    # --- the baseline -----------------------------------------------------------------------

    def baseline_download(self, workload, stem):
        """One curl process fetching every file in sequence over one reused connection, then
        md5sum -c over what it wrote."""
        folder = os.path.join(self.work, f"{workload}-baseline")
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        config = os.path.join(self.work, f"{workload}-{os.path.basename(stem)}.curl")
        with open(stem + ".paths") as paths, open(config, "w") as f:
            for rel in paths.read().splitlines():
                f.write(f'url = "{self.base_url}/{workload}/files/{rel}"\noutput = "{rel}"\n')
        script = f'curl -sS --fail --create-dirs -K "{config}" && md5sum -c --quiet "{stem}.md5"'
        return timed(["sh", "-c", script], folder)

    # --- workloads --------------------------------------------------------------------------

    def compare(self, key, label, baseline_name, runs, candidate_measure, baseline_measure):
        """Runs every candidate and the baseline `runs` times, alternating, and records a row
        per candidate."""
        names = list(self.launchers)
        samples = {name: [] for name in names + ["baseline"]}
        for _ in range(runs):
            for name in names:
                samples[name].append(candidate_measure(name))
            samples["baseline"].append(baseline_measure())
        base = median_of(samples["baseline"])
        for name in names:
            result = median_of(samples[name])
            self.figures[(key, name)] = result
            self.rows.append((label if name == "launcher" else f"{label}, {name}", baseline_name, result, base))
        self.figures[(key, "baseline")] = base

    def full_install(self, key, label, workload, manifest_name, runs):
        manifest = f"{workload}/{manifest_name}.toml"
        stem = os.path.join(self.server, workload, manifest_name)
        count = count_lines(stem + ".paths")

        def candidate(name):
            return self.patch(self.launcher_folder(key, name, manifest, f"{workload}/files"), count)

        self.compare(key, f"{label}, {count} files", "curl + md5sum -c", runs, candidate,
                     lambda: self.baseline_download(workload, stem))

    def verify_only(self, key, label, workload, manifest_name, runs):
        files = os.path.join(self.server, workload, "files")
        stem = os.path.join(self.server, workload, manifest_name)
        folders = {name: self.launcher_folder(key, name, f"{workload}/{manifest_name}.toml", f"{workload}/files",
                                              files) for name in self.launchers}
        self.compare(key, f"{label}, {count_lines(stem + '.paths')} files", "md5sum -c", runs,
                     lambda name: self.patch(folders[name], 0),
                     lambda: timed(["md5sum", "-c", "--quiet", stem + ".md5"], files))

    def run(self):
        w1_runs = min(3, self.runs)
        print("== W1 full install", flush=True)
        self.full_install("w1", "W1 full install, 1 GiB", "w1", "manifest", w1_runs)
        print("== W1 at half the size", flush=True)
        self.full_install("w1-half", "W1 at half the size, 0.5 GiB", "w1", "manifest-half", w1_runs)
        print("== W2 verify only", flush=True)
        self.verify_only("w2", "W2 verify only, 1 GiB", "w1", "manifest", self.runs)
        print("== W3 many small files", flush=True)
        self.full_install("w3", "W3 small files of 1-16 KiB", "w3", "manifest", self.runs)
        print("== W4 large manifests, nothing to download", flush=True)
        self.verify_only("w4-10k", "W4 manifest of 10,000 entries", "w4", "manifest-10k", self.runs)
        self.verify_only("w4-50k", "W4 manifest of 50,000 entries", "w4", "manifest-50k", self.runs)
        self.verify_only("w4-100k", "W4 manifest of 100,000 entries", "w4", "manifest-100k", self.runs)
        self.report()

    def report(self):
        f = self.figures
        lines = [f"Medians of {self.runs} runs (W1: {min(3, self.runs)}); wall time in seconds, peak memory "
                 "(maximum resident set) in MiB.", "",
                 "| workload | baseline | ours s | baseline s | ours/baseline | ours MiB | baseline MiB |",
                 "|---|---|---:|---:|---:|---:|---:|"]
        for label, baseline, (ow, om), (bw, bm) in self.rows:
            lines.append(f"| {label} | {baseline} | {ow:.2f} | {bw:.2f} | {ow / bw:.2f} | {om / 1024:.1f} | "
                         f"{bm / 1024:.1f} |")

        def ratio(key, name):
            return f[(key, name)][0] / f[(key, "baseline")][0]

        names = list(self.launchers)
        lines += ["", f"| target | {' | '.join(names)} | limit |", "|---|" + "---:|" * (len(names) + 1)]

        def growth(name):
            # Peak memory per entry from 50,000 to 100,000 entries over that from 10,000 to 50,000:
            # 1 when memory grows linearly with the manifest.
            m10, m50, m100 = (f[(key, name)][1] for key in ("w4-10k", "w4-50k", "w4-100k"))
            return ((m100 - m50) / 50_000) / ((m50 - m10) / 40_000)

        for title, measure, limit in [
            ("W1 time / curl + md5sum", lambda n: ratio("w1", n), 1.10),
            ("W3 time / curl + md5sum", lambda n: ratio("w3", n), 1.25),
            ("W2 time / md5sum -c", lambda n: ratio("w2", n), 1.00),
            ("W4 time, 100,000 / 10,000 entries", lambda n: f[("w4-100k", n)][0] / f[("w4-10k", n)][0], 12.0),
            ("W4 100,000 entries, time / md5sum -c", lambda n: ratio("w4-100k", n), 1.30),
            ("W4 100,000 entries, peak memory, MiB", lambda n: f[("w4-100k", n)][1] / 1024, 48.0),
            ("W4 peak memory per entry, 50,000-100,000 / 10,000-50,000", growth, 1.20),
            ("W1 peak memory, MiB", lambda n: f[("w1", n)][1] / 1024, 32.0),
            ("W1 peak memory / W1 at half the size", lambda n: f[("w1", n)][1] / f[("w1-half", n)][1], 1.10),
        ]:
            cells = []
            for name in names:
                value = measure(name)
                cells.append(f"{value:.2f}{'' if value <= limit else ' (missed)'}")
            lines.append(f"| {title} | {' | '.join(cells)} | {limit:.2f} |")
        text = "\n".join(lines) + "\n"
        print()
        print(text)
        with open(os.path.join(self.work, "..", "results.md"), "w") as out:
            out.write(text)


def count_lines(path):
    with open(path) as f:
        return sum(1 for _ in f)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", required=True)
    parser.add_argument("--port", required=True, type=int)
    parser.add_argument("--launcher", required=True)
    parser.add_argument("--before")
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    launchers = {"launcher": args.launcher}
    if args.before:
        launchers["before"] = args.before
    Bench(args.out, args.port, launchers, args.runs).run()


if __name__ == "__main__":
    main()
