"""Shared pieces of the bridge's end-to-end tests: the harness of tests/e2e
and a way to collect what a test page reports."""

import json
import pathlib
import sys

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent))

import harness  # noqa: E402  (tests/e2e/harness.py)

PAGES = HERE / "pages"
OTHER_ORIGIN = "https://other.tavrin.test"
# Server arguments that serve the pages' side of the probe (pages/probe_client.js).
PROBE_CLIENT = ["--route", f"/probe_client.js={PAGES / 'probe_client.js'}"]


def report(session, tag, shell, timeout=60):
    """Body (parsed JSON) of the first POST to /demo/report?<tag>."""
    entry = session.wait_for_request(
        lambda e: e["method"] == "POST" and e["path"] == "/demo/report?" + tag,
        f"the page's {tag!r} report", timeout=timeout, shell=shell)
    return json.loads(entry["body"])
