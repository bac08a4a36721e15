// Prints the bundle type this program's packaging marker names ("unknown"
// when none): the test patches copies of this program as the packaging
// step would and reads the answer back.
#include <cstdio>

#include "updater/release/packaging_marker.h"

int main() {
  const auto type = tavrin::updater::packaged_bundle_type();
  const std::string_view name = type ? tavrin::updater::bundle_type_name(*type) : "unknown";
  std::fwrite(name.data(), 1, name.size(), stdout);
  return 0;
}
