#!/usr/bin/env bash
# Fetches the WebView2 SDK NuGet package at one pinned version, checks the
# package's SHA-512 against the pinned value, and unpacks it into a per-user
# cache shared by every build tree and clone on the machine.
#
#   tools/windows/fetch-webview2-sdk.sh <cache folder> <version> <sha512 base64>
#
# The package goes into <cache folder>/<version>/ (its own layout:
# build/native/include, build/native/x64, LICENSE.txt, NOTICE.txt). With the
# .NET SDK installed the .nupkg is fetched by `dotnet restore` of a small
# restore project (so NuGet's configured sources and proxies apply);
# without it, from NuGet's flat-container API with curl. Either way the
# files are unpacked by this script from the .nupkg whose hash it checked,
# never taken from anything unchecked. A hash mismatch fails loudly and
# leaves nothing behind. Prints the package's folder as its only line on
# standard output; progress goes to standard error.
set -euo pipefail

cache_root=$1
version=$2
expected_sha512=$3
exec 3>&1 1>&2  # progress on standard error; the folder's name alone on standard output

id=microsoft.web.webview2
target=$cache_root/$version
stamp=$target/.tavrin-sha512

base64_sha512() {
  openssl dgst -sha512 -binary "$1" | base64 -w0
}

if [[ -f $stamp && $(cat "$stamp") == "$expected_sha512" ]]; then
  echo "$target" >&3
  exit 0
fi

mkdir -p "$cache_root"
# Another configure on the machine may be fetching the same version.
exec 9>"$cache_root/.lock"
flock 9
if [[ -f $stamp && $(cat "$stamp") == "$expected_sha512" ]]; then
  echo "$target" >&3
  exit 0
fi

work=$(mktemp -d "$cache_root/.fetch.XXXXXX")
trap 'rm -rf "$work"' EXIT
nupkg=$work/$id.$version.nupkg

if command -v dotnet >/dev/null 2>&1; then
  echo "webview2-sdk: dotnet restore of Microsoft.Web.WebView2 $version"
  framework=net$(dotnet --version | cut -d. -f1).0
  cat >"$work/restore.csproj" <<EOF
<Project Sdk="Microsoft.NET.Sdk">
  <PropertyGroup>
    <TargetFramework>$framework</TargetFramework>
  </PropertyGroup>
  <ItemGroup>
    <PackageDownload Include="Microsoft.Web.WebView2" Version="[$version]" />
  </ItemGroup>
</Project>
EOF
  DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1 \
    dotnet restore "$work/restore.csproj" --packages "$work/packages" --verbosity quiet
  mv "$work/packages/$id/$version/$id.$version.nupkg" "$nupkg"
else
  url=https://api.nuget.org/v3-flatcontainer/$id/$version/$id.$version.nupkg
  echo "webview2-sdk: downloading $url"
  curl --fail --silent --show-error --location --proto '=https' --tlsv1.2 -o "$nupkg" "$url"
fi

actual_sha512=$(base64_sha512 "$nupkg")
if [[ $actual_sha512 != "$expected_sha512" ]]; then
  echo "webview2-sdk: Microsoft.Web.WebView2 $version has SHA-512 $actual_sha512," \
       "expected $expected_sha512; refusing to use it"
  exit 1
fi

unzip -q "$nupkg" -d "$work/unpacked"
for f in build/native/include/WebView2.h build/native/x64/WebView2Loader.dll LICENSE.txt; do
  if [[ ! -f $work/unpacked/$f ]]; then
    echo "webview2-sdk: the package lacks $f"
    exit 1
  fi
done
echo "$expected_sha512" >"$work/unpacked/.tavrin-sha512"
rm -rf "$target"
mv "$work/unpacked" "$target"
echo "$target" >&3
