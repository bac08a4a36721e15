"""Start-up benchmark: the shell against a bare program of the same engine.

Both open a 1360 x 860 window on the demo workspace page over HTTPS inside
the sandbox namespaces. For each launch it measures the time from spawning
the process to the page's load beacon reaching the server, and the memory of
the program's process tree (UI, web and network processes: summed
proportional set size) once the page has loaded. Runs alternate between the
two programs; medians and ratios are printed.

Usage: bench_startup.py SHELL BARE [--runs N]
"""
import argparse
import json
import os
import pathlib
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

REPO = pathlib.Path(__file__).resolve().parents[3]
PAGE = "https://workspace.tavrin.test/app"


def reexec_in_sandbox():
    if os.environ.get("TAVRIN_SANDBOX") == "1":
        return
    enter = REPO / "tools" / "sandbox" / "enter.sh"
    os.execvp("bash", ["bash", str(enter), sys.executable, *sys.argv])


def children_of():
    parents = {}
    for entry in pathlib.Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            stat = (entry / "stat").read_text()
        except OSError:
            continue
        ppid = int(stat.rsplit(")", 1)[1].split()[1])
        parents.setdefault(ppid, []).append(int(entry.name))
    return parents


def tree_pss_kib(root):
    parents = children_of()
    todo, total = [root], 0
    while todo:
        pid = todo.pop()
        todo.extend(parents.get(pid, []))
        try:
            for line in pathlib.Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
                if line.startswith("Pss:"):
                    total += int(line.split()[1])
        except OSError:
            pass
    return total


def wait_for_beacon(log, since_lines, deadline):
    while time.monotonic() < deadline:
        lines = log.read_text().splitlines() if log.exists() else []
        for line in lines[since_lines:]:
            if json.loads(line).get("path", "").startswith("/demo/loaded"):
                return time.monotonic()
        time.sleep(0.01)
    return None


def launch(program, args, display, log):
    home = pathlib.Path(tempfile.mkdtemp(prefix="tavrin-bench-home."))
    env = dict(os.environ, DISPLAY=display, HOME=str(home),
               XDG_DATA_HOME=str(home / "data"), XDG_CACHE_HOME=str(home / "cache"),
               XDG_CONFIG_HOME=str(home / "config"))
    before = len(log.read_text().splitlines()) if log.exists() else 0
    start = time.monotonic()
    proc = subprocess.Popen([program, *args], env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        loaded = wait_for_beacon(log, before, start + 60)
        if loaded is None:
            raise RuntimeError(f"{program}: the page never loaded")
        time.sleep(2)  # let the processes settle before reading memory
        return loaded - start, tree_pss_kib(proc.pid) / 1024
    finally:
        os.killpg(proc.pid, signal.SIGTERM)
        proc.wait()
        shutil.rmtree(home, ignore_errors=True)


def main():
    reexec_in_sandbox()
    p = argparse.ArgumentParser()
    p.add_argument("shell")
    p.add_argument("bare")
    p.add_argument("--runs", type=int, default=5)
    args = p.parse_args()

    work = pathlib.Path(tempfile.mkdtemp(prefix="tavrin-bench."))
    ca = pathlib.Path(os.environ["TAVRIN_SANDBOX_CA_DIR"])
    display = ":97"
    xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", "1600x1000x24", "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    log = work / "requests.jsonl"
    ready = work / "ready.json"
    server = subprocess.Popen([sys.executable, str(REPO / "tools" / "demo" / "server.py"),
                               "--port", "443", "--log", str(log), "--ready-file", str(ready),
                               "--cert", str(ca / "server.pem"), "--key", str(ca / "server.key")])
    try:
        for _ in range(300):
            if ready.exists():
                break
            time.sleep(0.05)
        results = {"shell": [], "bare": []}
        for _ in range(args.runs):
            results["shell"].append(launch(args.shell, [], display, log))
            results["bare"].append(launch(args.bare, [PAGE], display, log))
        med = {k: (statistics.median(t for t, _ in v), statistics.median(m for _, m in v))
               for k, v in results.items()}
        print(f"runs: {args.runs} each, page {PAGE}")
        for k in ("shell", "bare"):
            print(f"{k:6s} load-finished {med[k][0]:.3f} s   memory (PSS, all processes) {med[k][1]:.1f} MB")
        print(f"ratio  time {med['shell'][0] / med['bare'][0]:.3f}x   "
              f"memory {med['shell'][1] / med['bare'][1]:.3f}x   (goal: within 1.05x)")
    finally:
        server.terminate()
        server.wait()
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
