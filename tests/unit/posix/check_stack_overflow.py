"""Runs the probe for each thread kind and checks the report and the death."""
import signal
import subprocess
import sys

probe = sys.argv[1]
failures = []
for thread in ["main", "context-builder", "runtime-worker"]:
    run = subprocess.run([probe, thread], capture_output=True, text=True, timeout=60)
    expected = f"thread '{thread}' has overflowed its stack"
    if expected not in run.stderr:
        failures.append(f"{thread}: stderr {run.stderr!r} lacks {expected!r}")
    if run.returncode != -signal.SIGSEGV:
        failures.append(f"{thread}: ended with {run.returncode}, not by SIGSEGV")
    if run.stderr.count("overflowed") != 1:
        failures.append(f"{thread}: report written {run.stderr.count('overflowed')} times")
for f in failures:
    print(f)
print(f"stack overflow report: {3 - len(failures) if len(failures) <= 3 else 0}/3 thread kinds ok")
sys.exit(1 if failures else 0)
