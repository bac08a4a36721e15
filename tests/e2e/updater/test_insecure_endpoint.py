#!/usr/bin/env python3
"""A shell whose update endpoint is not https does not start.

Configures a second build tree of the project whose service origin (and so
its update endpoint) is http, builds only the shell in it, and runs that
shell inside tools/sandbox/enter.sh: the updater module's set-up refuses
the endpoint and start-up ends with status 101.

Usage: test_insecure_endpoint.py --source DIR --build DIR --cmake CMAKE
       [--generator G] [--make-program P] [--cc CC] [--cxx CXX]
       [--build-type T] [--werror ON|OFF]
The build folder is kept between runs, so later runs rebuild little. Give
it the build type and warning setting of the tree that runs the test: its
compiles then match those of the next-release build beside it, and ccache
answers all but the one that reads the service origin.
"""

import argparse
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

OPTIONS = None
REFUSAL = ("The configured updater endpoint must use a secure protocol like `https`.")


class InsecureEndpoint(unittest.TestCase):
    def build_shell(self):
        o = OPTIONS
        configure = [o.cmake, "-S", o.source, "-B", o.build, "-G", o.generator,
                     "-DTAVRIN_SERVICE_ORIGIN=http://workspace.tavrin.test",
                     "-DTAVRIN_TESTS=OFF", f"-DCMAKE_BUILD_TYPE={o.build_type}",
                     f"-DTAVRIN_WERROR={o.werror}"]
        if o.make_program:
            configure.append(f"-DCMAKE_MAKE_PROGRAM={o.make_program}")
        if o.cc:
            configure.append(f"-DCMAKE_C_COMPILER={o.cc}")
        if o.cxx:
            configure.append(f"-DCMAKE_CXX_COMPILER={o.cxx}")
        for step in (configure, [o.cmake, "--build", o.build, "--target", "tavrin-desktop"]):
            r = subprocess.run(step, capture_output=True, text=True)
            self.assertEqual(r.returncode, 0, f"{' '.join(step)}:\n{r.stdout[-4000:]}\n{r.stderr[-4000:]}")
        settings = pathlib.Path(o.build) / "generated" / "config" / "deployment_settings.h"
        self.assertIn('kServiceOrigin = "http://workspace.tavrin.test"', settings.read_text())
        return pathlib.Path(o.build) / "src" / "tavrin-desktop"

    def test_start_up_ends_with_status_101(self):
        shell = self.build_shell()
        home = tempfile.mkdtemp(prefix="tavrin-insecure-")
        try:
            # No display: a shell that got past the modules would fail later,
            # with another message.
            env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home,
                   "XDG_RUNTIME_DIR": home}
            enter = pathlib.Path(OPTIONS.source) / "tools" / "sandbox" / "enter.sh"
            argv = ["bash", str(enter)]
            if OPTIONS.ca_dir:
                argv += ["--ca-dir", OPTIONS.ca_dir]
            r = subprocess.run(argv + ["--", str(shell)], env=env, capture_output=True, text=True,
                               timeout=120)
        finally:
            shutil.rmtree(home, ignore_errors=True)
        self.assertEqual(r.returncode, 101, r.stderr)
        lines = r.stderr.splitlines()
        failures = [l for l in lines if l.startswith("error while running Tavrin: ")]
        self.assertEqual(len(failures), 1, lines)
        self.assertTrue(failures[0].endswith(": " + REFUSAL), failures[0])
        self.assertNotIn("display", r.stderr)


def main():
    global OPTIONS
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--cmake", required=True)
    parser.add_argument("--generator", default="Ninja")
    parser.add_argument("--make-program")
    parser.add_argument("--cc")
    parser.add_argument("--cxx")
    parser.add_argument("--ca-dir")
    parser.add_argument("--build-type", default="")
    parser.add_argument("--werror", default="OFF")
    OPTIONS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
