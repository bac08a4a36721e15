// Stands in for a prerelease build of the shell in the release tool's
// tests: the shell's version record (for <this version>-rc.1) and its
// packaging marker, nothing else. It answers the marker's installer family
// as its exit status, so the marker is the program's own.
#include "updater/release/packaging_marker.h"

int main() {
  const auto type = tavrin::updater::packaged_bundle_type();
  return type ? static_cast<int>(*type) + 1 : 0;
}
