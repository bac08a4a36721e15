#!/usr/bin/env bash
# Builds the shell and shows it on the demo workspace, served over HTTPS by
# tools/demo/server.py inside the sandbox (tools/sandbox/enter.sh), so the
# shell checks certificates as always and the test CA is trusted only there.
#
# With a reachable display the window stays until you close it. Without one
# the demo runs under Xvfb and openbox, waits for the page to load, saves a
# screenshot to build/demo/screenshot.png and ends.
#
# Environment: BUILD_DIR (default build), DEMO_TIMEOUT (seconds to wait for
# the page, default 60), DEMO_HEADLESS=1 to use Xvfb even with a display.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$repo/build}
demo=$build/demo
shell_bin=$build/src/tavrin-desktop
# The demo runs a copy stamped as an "APP" bundle, so that accepting the
# offered update replaces that copy and never the build's own file.
installed=$demo/installed/tavrin-desktop
timeout=${DEMO_TIMEOUT:-60}

say() { printf 'run-demo: %s\n' "$*" >&2; }
die() { say "$*"; exit 1; }

# ---------------------------------------------------------------- inside
# Runs in the sandbox: server, display (real or Xvfb), shell.
pids=()
inside() {
  local log=$demo/requests.jsonl ready=$demo/server.ready
  stop_all() {
    local pid
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
      pid=${pids[i]}
      kill -TERM -- "-$pid" 2>/dev/null || true
    done
    for pid in "${pids[@]}"; do
      for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
      kill -KILL -- "-$pid" 2>/dev/null || true
    done
    pids=()
  }
  trap stop_all EXIT
  trap 'exit 130' INT TERM HUP

  # start LOG COMMAND...: each helper leads its own process group, so one
  # signal ends all it spawned; its output goes to LOG.
  start() { local log=$1; shift; setsid "$@" > "$log" 2>&1 & pids+=($!); }

  rm -f "$ready"
  : > "$log"
  local server_args=(--log "$log" --ready-file "$ready" --running-version "$version")
  if [[ -f $demo/release/$package.minisig ]]; then
    server_args+=(--announce "$next_version" --package "$demo/release/$package")
  fi
  start "$demo/server.err" python3 "$repo/tools/demo/server.py" "${server_args[@]}"
  local server=${pids[-1]}
  for _ in $(seq 150); do
    [[ -f $ready ]] && break
    kill -0 "$server" 2>/dev/null || die "the demo server did not start: $(tail -n 5 "$demo/server.err")"
    sleep 0.1
  done
  [[ -f $ready ]] || die "the demo server did not start within 15 s"
  say "serving https://workspace.tavrin.test/app (request log: $log)"

  # A private profile, so the demo never touches your own browser data.
  export XDG_DATA_HOME=$demo/profile/data XDG_CACHE_HOME=$demo/profile/cache
  export XDG_CONFIG_HOME=$demo/profile/config
  mkdir -p "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_CONFIG_HOME"

  if [[ ${DEMO_HEADLESS:-0} != 1 ]] && display_reachable; then
    say "showing the shell; close its window to end the demo"
    local status=0
    say "about 15 s after start the shell offers release $next_version; accept it to see it restart as the new build"
    "$installed" 2> >(tee "$demo/shell.err" >&2) || status=$?
    say "the shell ended with status $status"
    return "$status"
  fi
  headless "$log"
}

display_reachable() {
  if [[ -n ${WAYLAND_DISPLAY:-} ]]; then
    local sock=$WAYLAND_DISPLAY
    [[ $sock == /* ]] || sock=${XDG_RUNTIME_DIR:-/run/user/$(id -u)}/$sock
    [[ -S $sock ]] && return 0
  fi
  # Inside the private network namespace a TCP display (ssh forwarding) is
  # out of reach; xdpyinfo tells.
  [[ -n ${DISPLAY:-} ]] && xdpyinfo >/dev/null 2>&1
}

headless() {
  local log=$1 number status
  say "no display: running under Xvfb"
  unset WAYLAND_DISPLAY
  export GDK_BACKEND=x11 NO_AT_BRIDGE=1
  export XDG_RUNTIME_DIR=$demo/runtime
  mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

  # Xvfb writes the number of the display it took, in one write.
  local numfile=$demo/display.number
  : > "$numfile"
  start "$demo/xvfb.err" Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3> "$numfile"
  local xvfb=${pids[-1]}
  for _ in $(seq 150); do
    number=$(head -n 1 "$numfile")
    [[ $number =~ ^[0-9]+$ ]] && break
    kill -0 "$xvfb" 2>/dev/null || die "Xvfb did not start: $(tail -n 5 "$demo/xvfb.err")"
    sleep 0.1
  done
  number=$(head -n 1 "$numfile")
  [[ $number =~ ^[0-9]+$ ]] || die "Xvfb did not start within 15 s"
  export DISPLAY=:$number

  start "$demo/dbus.err" dbus-daemon --session --nofork --nopidfile \
    --address="unix:path=$XDG_RUNTIME_DIR/bus"
  export DBUS_SESSION_BUS_ADDRESS=unix:path=$XDG_RUNTIME_DIR/bus
  start "$demo/openbox.err" openbox --sm-disable
  for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
  done

  start "$demo/shell.err" "$installed"
  local shell=${pids[-1]} deadline=$((SECONDS + timeout))
  until grep -q '"path": "/demo/loaded' "$log"; do
    if ! kill -0 "$shell" 2>/dev/null; then
      wait "$shell" && status=0 || status=$?
      say "the shell ended early (status $status); its last words:"
      tail -n 20 "$demo/shell.err" >&2
      return 1
    fi
    if ((SECONDS >= deadline)); then
      say "the page did not load within $timeout s; requests seen:"
      python3 -c 'import json,sys; [print("  ", e["method"], e["path"], e["status"]) for e in map(json.loads, open(sys.argv[1]))]' "$log" >&2
      say "the shell's last words:"
      tail -n 20 "$demo/shell.err" >&2
      return 1
    fi
    sleep 0.2
  done
  # The load event comes before the first paint: wait until the page's blue
  # header is on screen (or give up after 20 s and keep what is there).
  local shot=$demo/screenshot.png painted=
  for _ in $(seq 20); do
    import -window root "$shot"
    # Share of the screen in the header's blue; the header alone covers about 4 %.
    if convert "$shot" -fuzz 3% -fill black +opaque '#1f5fd6' -fill white -opaque '#1f5fd6' \
         -format '%[fx:mean > 0.01 ? 1 : 0]' info: | grep -qx 1; then
      painted=1
      break
    fi
    sleep 1
  done
  [[ -n $painted ]] || say "the page's header never showed; the screenshot may be blank"
  say "page loaded; screenshot: $shot"
  # End the shell as a user would: close its window.
  local window
  window=$(xdotool search --onlyvisible --name '^Tavrin$' 2>/dev/null | head -n 1 || true)
  [[ -n $window ]] && wmctrl -i -c "$window" 2>/dev/null || true
  for _ in $(seq 100); do kill -0 "$shell" 2>/dev/null || break; sleep 0.1; done
  return 0
}

if [[ ${1:-} == --inside ]]; then
  version=$2 next_version=$3 package=$4
  inside
  exit
fi

# ---------------------------------------------------------------- outside
cd "$repo"
say "building the shell in $build"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null || die "cmake could not configure $build"
cmake --build "$build" --target tavrin-desktop || die "the shell did not build"
[[ -x $shell_bin ]] || die "no shell at $shell_bin after the build"

mkdir -p "$demo/release" "$(dirname "$installed")"
version=$(sed -n 's/^TAVRIN_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")
version=${version:-1.4.0}
# The release on offer: the same sources built with the next minor version,
# trusting the same key, stamped and signed as the packaging step would.
next_version=$(python3 -c 'import sys; m, n = sys.argv[1].split("-")[0].split("+")[0].split(".")[:2]; print(f"{m}.{int(n) + 1}.0")' "$version")
package=tavrin-desktop_${next_version}_amd64.bin
python3 "$repo/packaging/stamp_marker.py" "$shell_bin" "$installed" APP || die "could not stamp $installed"

key=$build/demo-keys/minisign.key
if [[ -f $key ]] && command -v minisign >/dev/null; then
  next_build=$demo/next-release
  if [[ ! -f $demo/release/$package.minisig || $shell_bin -nt $demo/release/$package ]]; then
    say "building release $next_version of the shell in $next_build (offered as the update)"
    cmake -S . -B "$next_build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVRIN_TESTS=OFF \
      -DTAVRIN_VERSION="$next_version" \
      -DTAVRIN_UPDATER_PUBKEY="$(base64 -w0 "$build/demo-keys/minisign.pub")" >/dev/null \
      || die "cmake could not configure $next_build"
    cmake --build "$next_build" --target tavrin-desktop || die "release $next_version did not build"
    python3 "$repo/packaging/stamp_marker.py" "$next_build/src/tavrin-desktop" "$demo/release/$package" APP \
      || die "could not stamp the release"
    rm -f "$demo/release/$package.minisig"
    minisign -S -s "$key" -m "$demo/release/$package" -x "$demo/release/$package.minisig" \
      -t "$(printf 'file:%s\tversion:%s' "$package" "$next_version")" >/dev/null </dev/null || die "could not sign the release"
  fi
else
  say "no demo signing key at $key: no update is offered"
fi

exec bash "$repo/tools/sandbox/enter.sh" --ca-dir "$demo/ca" -- \
  bash "$repo/tools/run-demo.sh" --inside "$version" "$next_version" "$package"
