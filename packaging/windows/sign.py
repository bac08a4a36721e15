#!/usr/bin/env python3
"""Signs a Windows file (program, installer, uninstaller, MSI) in place with
an Authenticode signature made by osslsigncode.

  sign.py --cert CERT.pem --key KEY.pem [--timestamp-url URL]
          [--name TEXT] FILE

SHA-256 digests. CERT holds the code-signing certificate and the
intermediates up to (not including) the root; KEY its private key (PEM,
encrypted or not). With --timestamp-url the signature gets an RFC 3161
timestamp from that service, so it stays valid after the certificate
expires. The key's password is read from the environment variable
TAVRIN_AUTHENTICODE_PASSWORD and handed to osslsigncode through a pipe:
it never appears on a command line.
"""

import argparse
import os
import pathlib
import subprocess
import sys

PASSWORD_VARIABLE = "TAVRIN_AUTHENTICODE_PASSWORD"


def sign(path: pathlib.Path, cert: str, key: str, timestamp_url: str | None = None,
         name: str | None = None):
    signed = path.with_name(path.name + ".signing")
    signed.unlink(missing_ok=True)
    command = ["osslsigncode", "sign", "-h", "sha256", "-certs", cert, "-key", key]
    if name:
        command += ["-n", name]
    if timestamp_url:
        command += ["-ts", timestamp_url]
    password = os.environ.get(PASSWORD_VARIABLE)
    fds = ()
    if password is not None:
        read_end, write_end = os.pipe()
        # A password longer than the pipe's buffer would block here; keys'
        # passwords are far shorter.
        os.write(write_end, password.encode())
        os.close(write_end)
        command += ["-readpass", f"/dev/fd/{read_end}"]
        fds = (read_end,)
    command += ["-in", str(path), "-out", str(signed)]
    try:
        run = subprocess.run(command, pass_fds=fds, capture_output=True, text=True,
                             stdin=subprocess.DEVNULL)
    finally:
        for fd in fds:
            os.close(fd)
    if run.returncode != 0:
        signed.unlink(missing_ok=True)
        lines = [l for l in (run.stderr + run.stdout).splitlines() if l.strip()]
        hint = f" (is {PASSWORD_VARIABLE} set?)" if password is None else ""
        raise RuntimeError(f"osslsigncode could not sign {path.name}: "
                           f"{lines[-1] if lines else 'status ' + str(run.returncode)}{hint}")
    signed.chmod(path.stat().st_mode & 0o777)
    os.replace(signed, path)


def main(argv=None):
    p = argparse.ArgumentParser(description="Signs a Windows file with Authenticode.")
    p.add_argument("--cert", required=True)
    p.add_argument("--key", required=True)
    p.add_argument("--timestamp-url", default="")
    p.add_argument("--name", default="")
    p.add_argument("file", type=pathlib.Path)
    a = p.parse_args(argv)
    try:
        sign(a.file, a.cert, a.key, a.timestamp_url or None, a.name or None)
    except (OSError, RuntimeError) as e:
        print(f"sign: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
