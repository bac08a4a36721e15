#!/usr/bin/env python3
"""Makes a test CA and a server certificate for the sandbox (openssl CLI).

Usage: make_ca.py OUT_DIR

Writes OUT_DIR/ca.pem, ca.key, server.pem, server.key. Existing files are
reused while they are valid for at least another day, and the server
certificate is reissued when it lacks a name of tools/sandbox/hosts or was
not signed by the CA in OUT_DIR. Keys never leave OUT_DIR; the CA is trusted
only inside tools/sandbox/enter.sh, never by the machine.
"""

import fcntl
import ipaddress
import os
import pathlib
import subprocess
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
CA_DAYS = 3650
SERVER_DAYS = 825
MIN_VALID_SECONDS = 86400


def openssl(*args, check=True):
    return subprocess.run(["openssl", *args], check=check, capture_output=True, text=True)


def sandbox_names():
    """(DNS names, IP addresses) of the sandbox hosts file, in file order."""
    dns, ips = [], []
    for line in (HERE / "hosts").read_text().splitlines():
        fields = line.split("#", 1)[0].split()
        if len(fields) < 2:
            continue
        ip = str(ipaddress.ip_address(fields[0]))
        if ip not in ips:
            ips.append(ip)
        dns += [n for n in fields[1:] if n not in dns]
    return dns, ips


def still_valid(cert):
    return cert.is_file() and openssl("x509", "-in", str(cert), "-noout", "-checkend",
                                      str(MIN_VALID_SECONDS), check=False).returncode == 0


def is_rsa(key):
    return "Modulus:" in openssl("pkey", "-in", str(key), "-noout", "-text_pub", check=False).stdout


def new_key(path):
    # Created private first, then filled, so the key is never readable by others.
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    os.close(fd)
    # RSA rather than EC: Wine's certificate chain engine (the Windows
    # build's tests) cannot verify ECDSA signatures.
    openssl("genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out", str(path))


def make_ca(out):
    key, cert = out / "ca.key", out / "ca.pem"
    if key.is_file() and is_rsa(key) and still_valid(cert):
        return False
    new_key(key)
    openssl("req", "-x509", "-new", "-key", str(key), "-out", str(cert), "-days", str(CA_DAYS),
            "-subj", "/O=Tavrin test/CN=Tavrin sandbox test CA",
            "-addext", "basicConstraints=critical,CA:TRUE,pathlen:0",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign",
            "-addext", "subjectKeyIdentifier=hash")
    return True


def server_ok(out, dns, ips):
    cert = out / "server.pem"
    if not (out / "server.key").is_file() or not is_rsa(out / "server.key") or not still_valid(cert):
        return False
    if openssl("verify", "-CAfile", str(out / "ca.pem"), str(cert), check=False).returncode != 0:
        return False
    text = openssl("x509", "-in", str(cert), "-noout", "-ext", "subjectAltName").stdout
    have_dns, have_ips = set(), set()
    for entry in text.replace("\n", ",").split(","):
        kind, _, value = entry.strip().partition(":")
        if kind == "DNS":
            have_dns.add(value)
        elif kind == "IP Address":
            have_ips.add(ipaddress.ip_address(value))
    return set(dns) <= have_dns and {ipaddress.ip_address(i) for i in ips} <= have_ips


def make_server(out, dns, ips):
    key, cert = out / "server.key", out / "server.pem"
    new_key(key)
    san = ",".join([f"DNS:{n}" for n in dns] + [f"IP:{i}" for i in ips])
    with tempfile.TemporaryDirectory() as tmp:
        csr = pathlib.Path(tmp) / "server.csr"
        ext = pathlib.Path(tmp) / "ext.cnf"
        ext.write_text("basicConstraints=critical,CA:FALSE\n"
                       "keyUsage=critical,digitalSignature\n"
                       "extendedKeyUsage=serverAuth\n"
                       "subjectKeyIdentifier=hash\n"
                       "authorityKeyIdentifier=keyid\n"
                       f"subjectAltName={san}\n")
        openssl("req", "-new", "-key", str(key), "-out", str(csr), "-subj",
                "/O=Tavrin test/CN=workspace.tavrin.test")
        openssl("x509", "-req", "-in", str(csr), "-CA", str(out / "ca.pem"),
                "-CAkey", str(out / "ca.key"), "-set_serial",
                "0x" + os.urandom(16).hex(), "-days", str(SERVER_DAYS),
                "-extfile", str(ext), "-out", str(cert))


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    out = pathlib.Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    dns, ips = sandbox_names()
    # Tests started in parallel share one folder: let one of them issue.
    lock = open(out / ".lock", "w")
    fcntl.flock(lock, fcntl.LOCK_EX)
    try:
        new_ca = make_ca(out)
        if new_ca or not server_ok(out, dns, ips):
            make_server(out, dns, ips)
            print(f"make_ca: issued {out / 'server.pem'}", file=sys.stderr)
    except subprocess.CalledProcessError as e:
        print(f"make_ca: {' '.join(e.cmd)} failed:\n{e.stderr}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
