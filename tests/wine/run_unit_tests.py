#!/usr/bin/env python3
"""Runs the cross-built unit test programs under Wine, one after another in
one fresh prefix, and fails when any of them fails.

    run_unit_tests.py [--filter PROGRAM=GTEST_FILTER]... PROGRAM.exe...
"""
import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from wine_session import WineSession  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--filter", action="append", default=[],
                        help="NAME=FILTER: gtest filter for the program NAME")
    parser.add_argument("programs", nargs="+")
    args = parser.parse_args()
    filters = dict(f.split("=", 1) for f in args.filter)

    failed = []
    with WineSession() as wine:
        for program in args.programs:
            name = os.path.splitext(os.path.basename(program))[0]
            command = [program, "--gtest_brief=1"]
            if name in filters:
                command.append("--gtest_filter=" + filters[name])
            result = wine.run(command, cwd=os.path.dirname(program))
            if result.returncode != 0 and not result.stdout and not result.stderr:
                # Ended before the test program printed anything (seen once
                # with other Wine sessions starting beside this one): Wine
                # did not start it. Asked once more; a program that fails
                # before its first line fails again.
                print(f"==== {name}: exit status {result.returncode} without output; again")
                result = wine.run(command, cwd=os.path.dirname(program))
            print(f"==== {name}: exit status {result.returncode}")
            sys.stdout.write(result.stdout[-20000:])
            if result.returncode != 0:
                sys.stdout.write(result.stderr[-5000:])
                failed.append(name)
    print(f"{len(args.programs) - len(failed)} passed, {len(failed)} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
