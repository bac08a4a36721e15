#!/usr/bin/env bash
# Runs a command in private mount and network namespaces in which the test
# host names of tools/sandbox/hosts resolve to loopback addresses and the
# sandbox test CA is trusted (WebKitGTK, libcurl, Python: all read
# /etc/ssl/certs/ca-certificates.crt). Nothing outside the namespaces
# changes: the machine's trust store and /etc/hosts stay as they are. A
# machine without /etc/hosts gets one inside, through an overlay on /etc.
#
# Usage: enter.sh [--ca-dir DIR] [--] command [args...]
#   --ca-dir DIR  where the CA and server certificate live or are made
#                 (default: $TAVRIN_SANDBOX_CA_DIR, else <repo>/build/sandbox-ca)
#
# Inside, TAVRIN_SANDBOX=1 and TAVRIN_SANDBOX_CA_DIR=<dir> are exported; the
# command's exit status is passed on. When the command ends, every process
# still running in the private network namespace is ended too. As root this uses `unshare -m -n`;
# otherwise a user namespace as well (`unshare -Urmn`).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)

if [[ ${1:-} == --inside ]]; then
  # Second stage, already in the new namespaces: $2 = scratch dir, $3 = CA dir.
  scratch=$2 ca_dir=$3
  shift 3
  [[ ${1:-} == -- ]] && shift
  ip link set lo up
  # WebKit's resolver only answers for names on an address that lo carries.
  for addr in $(awk '!/^#/ && $1 ~ /^127\./ && $1 != "127.0.0.1" {print $1}' "$here/hosts" | sort -u); do
    ip addr add "$addr/8" dev lo
  done
  # First, as an overlay on /etc hides whatever is mounted inside it.
  if [[ -e /etc/hosts ]]; then
    mount --bind "$scratch/hosts" /etc/hosts
  else
    # Nothing to mount over: /etc gets the file through an overlay of its own.
    mkdir "$scratch/etc-upper" "$scratch/etc-work"
    cp "$scratch/hosts" "$scratch/etc-upper/hosts"
    mount -t overlay overlay \
      -o "lowerdir=/etc,upperdir=$scratch/etc-upper,workdir=$scratch/etc-work" /etc
  fi
  mount --bind "$scratch/ca-certificates.crt" /etc/ssl/certs/ca-certificates.crt
  export TAVRIN_SANDBOX=1 TAVRIN_SANDBOX_CA_DIR=$ca_dir
  # Not exec: once the command ends, whatever it left running in this
  # network namespace (servers, displays) is ended too.
  "$@" <&0 &
  child=$!
  trap 'kill -TERM "$child" 2>/dev/null || true' TERM
  trap 'kill -INT "$child" 2>/dev/null || true' INT
  trap 'kill -HUP "$child" 2>/dev/null || true' HUP
  while :; do
    wait "$child" && status=0 || status=$?
    kill -0 "$child" 2>/dev/null || break
  done
  # One pass in Python: a readlink per process from bash takes seconds under load.
  python3 - "$$" <<'SWEEP'
import os, signal, sys, time
me = os.readlink("/proc/self/ns/net")
spare = {int(sys.argv[1]), os.getpid()}

def left():
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit() and int(entry) not in spare:
            try:
                if os.readlink(f"/proc/{entry}/ns/net") == me:
                    found.append(int(entry))
            except OSError:
                pass
    return found

for sig in (signal.SIGTERM, signal.SIGKILL):
    for pid in left():
        try:
            os.kill(pid, sig)
        except OSError:
            pass
    for _ in range(30):
        if not left():
            sys.exit(0)
        time.sleep(0.1)
SWEEP
  exit "$status"
fi

ca_dir=${TAVRIN_SANDBOX_CA_DIR:-$repo/build/sandbox-ca}
while (($#)); do
  case $1 in
    --ca-dir) ca_dir=${2:?--ca-dir needs a folder}; shift 2 ;;
    --) shift; break ;;
    *) break ;;
  esac
done
if ((!$#)); then
  echo "usage: $0 [--ca-dir DIR] [--] command [args...]" >&2
  exit 2
fi
for tool in unshare ip mount openssl python3; do
  command -v "$tool" >/dev/null || { echo "enter.sh: '$tool' is missing; run tools/setup.sh" >&2; exit 127; }
done

python3 "$here/make_ca.py" "$ca_dir"
ca_dir=$(cd "$ca_dir" && pwd)

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tavrin-sandbox.XXXXXX")
child=
# An overlay's work folder is left without permissions.
cleanup() { chmod -R u+rwx "$scratch" 2>/dev/null || true; rm -rf "$scratch"; }
trap cleanup EXIT
# Pass termination on to the command, then wait for it, so that callers
# (ctest time-outs, Ctrl-C) stop the whole tree and the scratch dir goes.
forward() { [[ -n $child ]] && kill -"$1" "$child" 2>/dev/null || true; }
trap 'forward TERM' TERM
trap 'forward INT' INT
trap 'forward HUP' HUP

cat /etc/ssl/certs/ca-certificates.crt "$ca_dir/ca.pem" > "$scratch/ca-certificates.crt"
cp "$here/hosts" "$scratch/hosts"
chmod a+r "$scratch/ca-certificates.crt" "$scratch/hosts"

if [[ $(id -u) -eq 0 ]]; then
  ns=(unshare -m -n --propagation private)
else
  ns=(unshare -U -r -m -n --propagation private)
fi
"${ns[@]}" -- bash "$here/enter.sh" --inside "$scratch" "$ca_dir" -- "$@" <&0 &
child=$!
status=0
# wait returns early (status > 128) when a trapped signal arrives; keep waiting.
while :; do
  wait "$child" && status=0 || status=$?
  kill -0 "$child" 2>/dev/null || break
done
exit "$status"
