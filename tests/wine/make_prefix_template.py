#!/usr/bin/env python3
"""Prepares the Wine prefix that WineSession copies for each test (see
wine_session.py), once per Wine build and set-up: does nothing when FOLDER
already holds one for them.

    make_prefix_template.py FOLDER
"""
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from wine_session import WineSession, template_key  # noqa: E402


def main():
    folder = os.path.abspath(sys.argv[1])
    key = template_key()
    try:
        with open(os.path.join(folder, "key")) as f:
            if f.read() == key:
                print(f"prefix template up to date: {key}")
                return 0
    except OSError:
        pass
    shutil.rmtree(folder, ignore_errors=True)
    # Made in a session of its own (display, Wine server) and moved into
    # place only when complete; the key is written last.
    with WineSession(use_template=False) as wine:
        partial = folder + ".partial"
        shutil.rmtree(partial, ignore_errors=True)
        os.makedirs(partial)
        subprocess.run(["cp", "-a", wine.env["WINEPREFIX"], os.path.join(partial, "prefix")],
                       check=True, timeout=300)
        with open(os.path.join(partial, "home"), "w") as f:
            f.write(wine.env["HOME"])
    os.rename(partial, folder)
    with open(os.path.join(folder, "key"), "w") as f:
        f.write(key)
    print(f"prefix template made: {key}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
