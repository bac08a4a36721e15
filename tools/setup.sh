#!/usr/bin/env bash
# Installs every Debian package that building, testing and running the demo need.
# Idempotent: packages already present are left alone, so running it twice is harmless.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config git ccache
  # test frameworks and sanitizer / fuzzer toolchain
  libgtest-dev libgmock-dev libbenchmark-dev
  clang-16 libc++-16-dev libc++abi-16-dev libclang-rt-16-dev
  # portable libraries
  libicu-dev nlohmann-json3-dev libasio-dev libsodium-dev libcurl4-openssl-dev libzip-dev
  # Linux platform layer
  libgtk-3-dev libwebkit2gtk-4.1-dev glib-networking libxrender-dev
  # demo and end-to-end tests
  python3 openssl minisign xvfb xauth xdotool x11-utils imagemagick iproute2 util-linux
  dbus-x11 dunst libnotify-bin procps openbox wmctrl python3-gi
  # Windows cross build (its libraries come from Debian source packages) and its tests under Wine
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-tools
  dpkg-dev autoconf automake libtool googletest wine64
  # installers and packages: NSIS, MSI (wixl, msiinfo), Debian packages; 7-Zip unpacks
  # NSIS installers for the release tool; Authenticode signatures
  nsis msitools wixl 7zip osslsigncode
  # the Debian package's checkers: lintian, desktop-file-validate, appstreamcli
  lintian desktop-file-utils appstream
  # the WebView2 SDK comes from NuGet: dotnet restore when the .NET SDK is installed, else curl and unzip
  curl unzip
  # the WebView2 channel script's test runs in Node
  nodejs
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi
echo "setup: all packages present"
