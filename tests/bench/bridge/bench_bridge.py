#!/usr/bin/env python3
"""Bridge round trips: the shell's invoke of an admitted command that does
nothing heavy (is_permission_granted), against the engine's bare message
round trip with nothing of ours, both measured by the same page in the
sandbox (HTTPS on loopback, Xvfb).

Usage: bench_bridge.py --shell SHELL --bare BARE [--ca-dir DIR] [--runs N]
Prints round trips per second and p50/p99 latency, one call at a time and
with 1,000 calls in flight, and the ratios shell/bare (best of N runs).
"""

import argparse
import json
import os
import pathlib
import sys

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent.parent / "e2e"))

import harness  # noqa: E402


def measure(program, with_url):
    """One run of `program` on the bench page, in a fresh session."""
    with harness.Session(None, server_args=["--route", f"/app={HERE / 'bench.html'}"]) as s:
        argv = [program, harness.ORIGIN + "/app"] if with_url else [program]
        proc = harness.Process("program", argv, s.env, s.root)
        try:
            entry = s.wait_for_request(
                lambda e: e["method"] == "POST" and e["path"] == "/demo/report?bench",
                "the bench report", timeout=900, shell=proc)
        finally:
            proc.stop()
        return json.loads(entry["body"])


def best(runs, mode):
    """The run with the most round trips per second in `mode`."""
    return max((r[mode] for r in runs), key=lambda m: m["perSecond"])


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--shell", required=True)
    p.add_argument("--bare", required=True)
    p.add_argument("--ca-dir")
    p.add_argument("--runs", type=int, default=3)
    args = p.parse_args()
    if not harness.in_sandbox():
        enter = ["bash", str(harness.ENTER)]
        if args.ca_dir:
            enter += ["--ca-dir", args.ca_dir]
        sys.stdout.flush()
        os.execvp("bash", enter + ["--", sys.executable, str(pathlib.Path(__file__).resolve()),
                                   *sys.argv[1:]])

    results = {"bridge": [], "bare": []}
    for _ in range(args.runs):
        results["bridge"].append(measure(args.shell, with_url=False))
        results["bare"].append(measure(args.bare, with_url=True))
    step = max(r["clockStepMs"] for rs in results.values() for r in rs)

    print(f"page clock step: {step:.3f} ms (latencies are no finer than this); best of {args.runs} runs")
    print(f"{'':34}{'bridge':>12}{'bare':>12}{'bridge/bare':>14}")
    for mode, title in (("sequential", "one at a time"), ("concurrent", "1,000 in flight")):
        b, w = best(results["bridge"], mode), best(results["bare"], mode)
        print(f"{title}: round trips per second".ljust(34) + f"{b['perSecond']:12.0f}{w['perSecond']:12.0f}"
              f"{b['perSecond'] / w['perSecond']:14.2f}")
        for q in ("p50", "p99"):
            ratio = b[q] / w[q] if w[q] else float("inf")
            print(f"{title}: {q} latency (ms)".ljust(34) + f"{b[q]:12.3f}{w[q]:12.3f}{ratio:14.2f}")


if __name__ == "__main__":
    main()
