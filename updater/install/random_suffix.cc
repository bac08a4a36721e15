#include <random>

#include "updater/install/private_dir.h"

namespace tavrin::updater::install {

std::string random_suffix() {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 engine{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, kAlphabet.size() - 1);
  std::string out;
  for (int i = 0; i < 6; ++i) out += kAlphabet[pick(engine)];
  return out;
}

}  // namespace tavrin::updater::install
