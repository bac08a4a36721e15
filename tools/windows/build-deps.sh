#!/usr/bin/env bash
# Cross-builds, for Windows x86-64, the libraries the portable code needs
# and MinGW-w64 lacks, all from Debian: libsodium, zlib and libzip from
# their Debian source packages (apt-get source), GoogleTest from Debian's
# googletest source in /usr/src, the header-only nlohmann-json and asio
# from their -dev packages. ICU's headers come from libicu-dev; the library
# behind them is our run-time binding to the system's icu.dll, compiled here
# so that the build finds it like any other ICU.
#
#   tools/windows/build-deps.sh <prefix> <icu binding source>
#
# Installs into <prefix> (include/, lib/, lib/pkgconfig, lib/cmake). Does
# nothing when <prefix>/.stamp records the same inputs, so a build tree
# keeps its libraries between runs.
set -euo pipefail

prefix=$1
icu_binding=$2
triple=x86_64-w64-mingw32
cc=$triple-gcc-posix
cxx=$triple-g++-posix
here=$(cd "$(dirname "$0")" && pwd)
jobs=$(nproc)

# The ICU binding is ours and quick to build: made whenever it changed.
build_icu_binding() {
  local stamp
  stamp=$(sha256sum "$icu_binding" | cut -d' ' -f1)
  [[ -f $prefix/.icu-stamp && $(cat "$prefix/.icu-stamp") == "$stamp" ]] && return
  local obj
  obj=$(mktemp "${TMPDIR:-/tmp}/tavrin-icu.XXXXXX.o")
  $cxx -std=c++23 -O2 -Wall -Wextra -Werror -DU_DISABLE_RENAMING=1 -DU_STATIC_IMPLEMENTATION -DU_EXPORT= \
    -I"$prefix/include" -c "$icu_binding" -o "$obj"
  rm -f "$prefix/lib/libicuuc.a"
  $triple-ar rcs "$prefix/lib/libicuuc.a" "$obj"
  rm -f "$obj"
  echo "$stamp" >"$prefix/.icu-stamp"
}

stamp_text=$(cat "$0" "$here/../../cmake/mingw-w64.cmake" | sha256sum | cut -d' ' -f1)
if [[ -f $prefix/.stamp && $(cat "$prefix/.stamp") == "$stamp_text" ]]; then
  build_icu_binding
  exit 0
fi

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

ensure_deb_src
rm -rf "$prefix"
mkdir -p "$prefix"/{include,lib/pkgconfig}
work=$(mktemp -d "${TMPDIR:-/tmp}/tavrin-win-deps.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

echo "-- libsodium"
src=$(fetch_source libsodium)
(cd "$src" && autoreconf -fi >/dev/null 2>&1 && ./configure -q --host=$triple --prefix="$prefix" --disable-shared --enable-static \
   --disable-dependency-tracking CC=$cc CFLAGS="-O2" >/dev/null &&
 make -s -j "$jobs" >/dev/null && make -s install >/dev/null)
# A static libsodium must not be declared dllimport by its header.
sed -i 's|^Cflags: \(.*\)$|Cflags: \1 -DSODIUM_STATIC|' "$prefix/lib/pkgconfig/libsodium.pc"

echo "-- zlib"
src=$(fetch_source zlib)
(cd "$src" &&
 for f in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast inflate \
          inftrees trees uncompr zutil; do
   $cc -O2 -D_LARGEFILE64_SOURCE=1 -c "$f.c" -o "$f.o"
 done &&
 $triple-ar rcs "$prefix/lib/libz.a" ./*.o &&
 cp zlib.h zconf.h "$prefix/include/")

echo "-- libzip"
src=$(fetch_source libzip)
cmake -S "$src" -B libzip-build -G Ninja -Wno-dev \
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
cmake -S /usr/src/googletest -B gtest-build -G Ninja -Wno-dev \
  -DCMAKE_TOOLCHAIN_FILE="$here/../../cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -Dgtest_disable_pthreads=OFF \
  >/dev/null
cmake --build gtest-build -j "$jobs" >/dev/null
cmake --install gtest-build >/dev/null

echo "-- header-only libraries"
cp -r /usr/include/nlohmann "$prefix/include/"
mkdir -p "$prefix/share/cmake"
cp -r /usr/share/cmake/nlohmann_json "$prefix/share/cmake/"
cp -r /usr/include/asio /usr/include/asio.hpp "$prefix/include/"

echo "-- ICU headers and the icu.dll binding"
cp -r /usr/include/unicode "$prefix/include/"
build_icu_binding

echo "$stamp_text" >"$prefix/.stamp"
