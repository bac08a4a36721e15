#!/usr/bin/env bash
# Cross-builds, for Windows x86-64, the libraries the portable code needs
# and MinGW-w64 lacks, all from Debian: libsodium, zlib and libzip from
# their Debian source packages (apt-get source), GoogleTest from Debian's
# googletest source in /usr/src, the header-only nlohmann-json and asio
# from their -dev packages. ICU's headers come from libicu-dev; the library
# behind them is our run-time binding to the system's icu.dll, compiled here
# so that the build finds it like any other ICU.
#
#   tools/windows/build-deps.sh <cache folder> <icu binding source> <icu prefix>
#
# The libraries go into <cache folder>/<key>/ (include/, lib/,
# lib/pkgconfig, lib/cmake), where the key is a hash of this script, the
# toolchain file, the compiler's version and the versions of the Debian
# packages they are made from: build trees and clones on one machine share
# them, and a change to any input makes a new folder. The ICU binding,
# being the project's own source, goes into <icu prefix>/lib of the build
# tree. Prints the libraries' folder as its only line on standard output;
# progress goes to standard error.
set -euo pipefail

cache_root=$1
icu_binding=$2
icu_prefix=$3
exec 3>&1 1>&2  # progress on standard error; the folder's name alone on standard output
triple=x86_64-w64-mingw32
cc=$triple-gcc-posix
cxx=$triple-g++-posix
here=$(cd "$(dirname "$0")" && pwd)
jobs=$(nproc)
# The libraries' compiles go through ccache when it is installed, as the
# project's own do; below, paths in the scratch folder are hashed relative
# to it, so a rebuild (a new key) finds the objects of the last one.
ccache_cc=$cc
cmake_launcher=()
if command -v ccache >/dev/null; then
  ccache_cc="ccache $cc"
  cmake_launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

# The ICU binding is ours and quick to build: made whenever it changed.
build_icu_binding() {
  local stamp
  stamp=$(cat "$icu_binding" "$prefix/.stamp" | sha256sum | cut -d' ' -f1)
  [[ -f $icu_prefix/.icu-stamp && $(cat "$icu_prefix/.icu-stamp") == "$stamp" ]] && return
  mkdir -p "$icu_prefix/lib"
  local obj
  obj=$(mktemp "${TMPDIR:-/tmp}/tavrin-icu.XXXXXX.o")
  $cxx -std=c++23 -O2 -Wall -Wextra -Werror -DU_DISABLE_RENAMING=1 -DU_STATIC_IMPLEMENTATION -DU_EXPORT= \
    -I"$prefix/include" -c "$icu_binding" -o "$obj"
  rm -f "$icu_prefix/lib/libicuuc.a"
  $triple-ar rcs "$icu_prefix/lib/libicuuc.a" "$obj"
  rm -f "$obj"
  echo "$stamp" >"$icu_prefix/.icu-stamp"
}

sudo_cmd=()
[[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)

# apt-get source needs the source index of the archive the machine already
# uses; add it once, next to the binary entries.
ensure_deb_src() {
  if apt-cache showsrc libsodium 2>/dev/null | grep -q '^Package:'; then return; fi
  local list=/etc/apt/sources.list.d/tavrin-deb-src.sources
  if [[ -f /etc/apt/sources.list.d/debian.sources ]]; then
    sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
      "${sudo_cmd[@]}" tee "$list" >/dev/null
  elif [[ -f /etc/apt/sources.list ]]; then
    grep -E '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' |
      "${sudo_cmd[@]}" tee /etc/apt/sources.list.d/tavrin-deb-src.list >/dev/null
  fi
  "${sudo_cmd[@]}" apt-get update -qq
}

# Unpacks the newest version of source package $1 that the archive can
# actually deliver (the security archive lists some it does not carry).
fetch_source() {
  local package=$1 version
  for version in $(apt-cache showsrc "$package" | awk '/^Version:/ {print $2}' | sort -u -r -V); do
    if apt-get source -qq "$package=$version" >/dev/null 2>&1; then
      find . -maxdepth 1 -mindepth 1 -type d -name "$package*" | head -n 1
      return
    fi
  done
  echo "build-deps: cannot fetch the Debian source of $package" >&2
  return 1
}

# Everything the libraries are made from: a change to any of it is a new key.
installed_version() { dpkg-query -W -f='${Version}' "$1" 2>/dev/null || echo none; }
ensure_deb_src
key=$( {
  cat "$0" "$here/../../cmake/mingw-w64.cmake"
  $cxx --version | head -n 1
  apt-cache showsrc libsodium zlib libzip | awk '/^(Package|Version):/'
  for p in googletest nlohmann-json3-dev libasio-dev libicu-dev; do echo "$p $(installed_version "$p")"; done
} | sha256sum | cut -c1-16)
prefix=$cache_root/$key
mkdir -p "$cache_root"

# One builder at a time per key: a second configure waits, then finds the
# folder made.
exec 9>"$cache_root/.$key.lock"
flock 9
if [[ -f $prefix/.stamp ]]; then
  build_icu_binding
  echo "$prefix" >&3
  exit 0
fi

final_prefix=$prefix
partial=$cache_root/.$key.partial
prefix=$partial
rm -rf "$partial"
mkdir -p "$prefix"/{include,lib/pkgconfig}
work=$(mktemp -d "${TMPDIR:-/tmp}/tavrin-win-deps.XXXXXX")
trap 'rm -rf "$work" "$partial"' EXIT
cd "$work"
export CCACHE_BASEDIR=$work CCACHE_NOHASHDIR=true

# libsodium's autoreconf and configure run one step at a time for minutes;
# the other libraries are built beside them meanwhile.
echo "-- libsodium (in the background)"
src=$(fetch_source libsodium)
(cd "$src" && autoreconf -fi >/dev/null 2>&1 && ./configure -q --host=$triple --prefix="$prefix" --disable-shared --enable-static \
   --disable-dependency-tracking CC="$ccache_cc" CFLAGS="-O2" >/dev/null &&
 make -s -j "$jobs" >/dev/null && make -s install >/dev/null) &
sodium=$!
trap 'kill "$sodium" 2>/dev/null || true; wait || true; rm -rf "$work" "$partial"' EXIT

echo "-- zlib"
src=$(fetch_source zlib)
(cd "$src" &&
 for f in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast inflate \
          inftrees trees uncompr zutil; do
   $ccache_cc -O2 -D_LARGEFILE64_SOURCE=1 -c "$f.c" -o "$f.o"
 done &&
 $triple-ar rcs "$prefix/lib/libz.a" ./*.o &&
 cp zlib.h zconf.h "$prefix/include/")

echo "-- libzip"
src=$(fetch_source libzip)
cmake -S "$src" -B libzip-build -G Ninja -Wno-dev "${cmake_launcher[@]}" \
  -DCMAKE_TOOLCHAIN_FILE="$here/../../cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_FIND_ROOT_PATH="/usr/$triple;$prefix" \
  -DZLIB_INCLUDE_DIR="$prefix/include" -DZLIB_LIBRARY="$prefix/lib/libz.a" \
  -DBUILD_SHARED_LIBS=OFF -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF \
  -DENABLE_OPENSSL=OFF -DENABLE_WINDOWS_CRYPTO=OFF -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF \
  -DENABLE_ZSTD=OFF -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF \
  >/dev/null
cmake --build libzip-build -j "$jobs" >/dev/null
cmake --install libzip-build >/dev/null
# Static use: no dllimport in the header, zlib named for the linker.
zip_version=$(sed -n 's/^Version: //p' "$prefix/lib/pkgconfig/libzip.pc")
cat >"$prefix/lib/pkgconfig/libzip.pc" <<PC
prefix=$prefix
Name: libzip
Description: ZIP archive library (static, Windows)
Version: $zip_version
Cflags: -I\${prefix}/include -DZIP_STATIC
Libs: -L\${prefix}/lib -lzip -lz -lbcrypt -ladvapi32
PC

echo "-- googletest"
cmake -S /usr/src/googletest -B gtest-build -G Ninja -Wno-dev "${cmake_launcher[@]}" \
  -DCMAKE_TOOLCHAIN_FILE="$here/../../cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -Dgtest_disable_pthreads=OFF \
  >/dev/null
cmake --build gtest-build -j "$jobs" >/dev/null
cmake --install gtest-build >/dev/null

echo "-- waiting for libsodium"
if ! wait "$sodium"; then
  echo "build-deps: libsodium failed to build" >&2
  exit 1
fi
# A static libsodium must not be declared dllimport by its header.
sed -i 's|^Cflags: \(.*\)$|Cflags: \1 -DSODIUM_STATIC|' "$prefix/lib/pkgconfig/libsodium.pc"

echo "-- header-only libraries"
cp -r /usr/include/nlohmann "$prefix/include/"
mkdir -p "$prefix/share/cmake"
cp -r /usr/share/cmake/nlohmann_json "$prefix/share/cmake/"
cp -r /usr/include/asio /usr/include/asio.hpp "$prefix/include/"

echo "-- ICU headers"
cp -r /usr/include/unicode "$prefix/include/"

# pkg-config files name the folder they were installed into.
grep -rl -- "$prefix" "$prefix/lib/pkgconfig" "$prefix/lib/cmake" 2>/dev/null |
  xargs -r sed -i "s|$prefix|$final_prefix|g"
echo "$key" >"$prefix/.stamp"
mv "$prefix" "$final_prefix"
prefix=$final_prefix
echo "-- the ICU binding"
build_icu_binding
echo "$prefix" >&3
