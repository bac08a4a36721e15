// Installs the file named by its argument as an update of itself, the way
// the shell does on Linux: the running executable is replaced in place.
// Prints the error and ends with status 1 when that fails.
#include <cstdio>
#include <fstream>
#include <cstdint>
#include <vector>

#include "updater/install/install.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  // One read: byte-wise iteration of a 40 MB debug build is slow.
  std::ifstream in(argv[1], std::ios::binary | std::ios::ate);
  if (!in) return 2;
  std::vector<std::uint8_t> package(static_cast<std::size_t>(in.tellg()));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(package.data()), static_cast<std::streamsize>(package.size()))) {
    return 2;
  }

  tavrin::updater::install::InstallRequest request;
  request.product_name = "Tavrin";
  request.version = "1.5.0";
  request.bundle_type = "appimage";
  request.process_args.assign(argv, argv + argc);
  auto result = tavrin::updater::install::install(request, package);
  if (!result) {
    std::fprintf(stderr, "%s\n", result.error().message.c_str());
    return 1;
  }
  return 0;
}
