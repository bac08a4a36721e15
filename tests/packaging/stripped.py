"""Checks that a packaged program ships without its debugging information
and that the separate debug file its .gnu_debuglink names is the one
beside the packages (name and CRC-32 as a debugger compares them)."""

import pathlib
import subprocess
import tempfile
import zlib


def sections(objdump, program):
    out = subprocess.run([objdump, "-h", str(program)], check=True, capture_output=True,
                         text=True).stdout
    return {line.split()[1] for line in out.splitlines()
            if line.strip() and line.split()[0].isdigit() and len(line.split()) > 1}


def debuglink(objcopy, program):
    """(file name, CRC-32) stored in the program's .gnu_debuglink."""
    with tempfile.TemporaryDirectory() as tmp:
        out = pathlib.Path(tmp) / "link"
        subprocess.run([objcopy, "--dump-section", f".gnu_debuglink={out}", str(program),
                        str(pathlib.Path(tmp) / "scratch")], check=True, capture_output=True)
        data = out.read_bytes()
    name = data[:data.index(b"\0")].decode()
    return name, int.from_bytes(data[-4:], "little")


def assert_stripped_with_debug_file(test, program, debug_dir, tools=("objdump", "objcopy")):
    objdump, objcopy = tools
    test.assertFalse({s for s in sections(objdump, program) if s.startswith(".debug")},
                     f"{program} still carries debugging information")
    name, crc = debuglink(objcopy, program)
    debug_file = pathlib.Path(debug_dir) / name
    test.assertTrue(debug_file.is_file(), f"{program} links {name}, not in {debug_dir}")
    test.assertEqual(zlib.crc32(debug_file.read_bytes()), crc, f"{debug_file} is not {program}'s")
    test.assertIn(".debug_info", sections(objdump, debug_file))
