#!/usr/bin/env python3
"""Bridge round trips: the shell's invoke of an admitted command that does
nothing heavy (is_permission_granted), against the engine's bare message
round trip with nothing of ours, all measured by the same page in the
sandbox (HTTPS on loopback, Xvfb), in windows of the same size, after the
same settle time. With --native, the engine's native round trip (a
web-process extension's function in the page, user messages to the
program) is measured in the same rounds: the route the shell's channel
takes on WebKitGTK, with nothing of ours.

Usage: bench_bridge.py --shell SHELL [--shell OTHER ...] --bare BARE
                       [--native NATIVE] [--ca-dir DIR] [--rounds N]

Each round runs every program once, in an order that turns from round to
round; each program's figures are paired with the bare engine's of the
same round (and each shell's with the native program's too). Prints the
median of the paired ratios and their spread (lowest-highest): round trips
per second one call at a time (the throughput figure), round trips per
second with 1,000 calls in flight, and the p50 latency of calls in flight
(over the floor: lower is better). Latencies of single calls are below the
page clock's 1 ms step, so the throughput is the figure for one call at a
time.
"""

import argparse
import json
import os
import pathlib
import statistics
import subprocess
import sys

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent.parent / "e2e"))

import harness  # noqa: E402

# The shell's window (config/embedded_config.cc); the bare program is given
# the same size.
WINDOW_SIZE = (1360, 860)


def measure(argv):
    """One run of the program `argv` on the bench page, in a fresh session."""
    with harness.Session(None, server_args=["--route", f"/app={HERE / 'bench.html'}"]) as s:
        proc = harness.Process("program", argv, s.env, s.root)
        try:
            entry = s.wait_for_request(
                lambda e: e["method"] == "POST" and e["path"] == "/demo/report?bench",
                "the bench report", timeout=900, shell=proc)
        finally:
            proc.stop()
        return json.loads(entry["body"])


FIGURES = (
    ("one at a time: round trips/s", lambda r: r["sequential"]["perSecond"]),
    ("1,000 in flight: round trips/s", lambda r: r["concurrent"]["perSecond"]),
    ("1,000 in flight: p50 latency ms", lambda r: r["concurrent"]["p50"]),
)


def load():
    return subprocess.run(["uptime"], capture_output=True, text=True).stdout.strip()


def report(name, runs, floor, floor_runs):
    print(f"{'against ' + floor:34}{name[:11]:>11}{floor:>11}{'ratio':>8}  spread of ratios")
    for title, get in FIGURES:
        ratios = [get(a) / get(b) if get(b) else float("inf") for a, b in zip(runs, floor_runs)]
        print(f"{title:34}{statistics.median(map(get, runs)):11.3f}"
              f"{statistics.median(map(get, floor_runs)):11.3f}{statistics.median(ratios):8.2f}"
              f"  {min(ratios):.2f}-{max(ratios):.2f}")


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--shell", required=True, action="append")
    p.add_argument("--bare", required=True)
    p.add_argument("--native")
    p.add_argument("--ca-dir")
    p.add_argument("--rounds", type=int, default=5)
    args = p.parse_args()
    if not harness.in_sandbox():
        enter = ["bash", str(harness.ENTER)]
        if args.ca_dir:
            enter += ["--ca-dir", args.ca_dir]
        sys.stdout.flush()
        os.execvp("bash", enter + ["--", sys.executable, str(pathlib.Path(__file__).resolve()),
                                   *sys.argv[1:]])

    page = [harness.ORIGIN + "/app", *map(str, WINDOW_SIZE)]
    programs = [("bare", [args.bare, *page])]
    if args.native:
        programs.append(("native", [args.native, *page]))
    programs += [(f"shell {i + 1}" if len(args.shell) > 1 else "bridge", [shell])
                 for i, shell in enumerate(args.shell)]
    print(f"load before: {load()}", flush=True)
    results = {name: [] for name, _ in programs}
    for r in range(args.rounds):
        turn = r % len(programs)
        for name, argv in programs[turn:] + programs[:turn]:
            results[name].append(measure(argv))
        print(f"round {r + 1}/{args.rounds} done; {load()}", flush=True)
    print(f"load after: {load()}")

    bare = results["bare"]
    step = max(x["clockStepMs"] for runs in results.values() for x in runs)
    print(f"page clock step: {step:.3f} ms (latencies are no finer than this); "
          f"{args.rounds} rounds, settle {bare[0]['settleMs']} ms, window {bare[0]['size']}")
    floors = [name for name in ("bare", "native") if name in results]
    for name, argv in programs[1:]:
        print(f"\n{name}: {argv[0]}")
        for floor in floors:
            if floor != name:
                report(name, results[name], floor, results[floor])


if __name__ == "__main__":
    main()
