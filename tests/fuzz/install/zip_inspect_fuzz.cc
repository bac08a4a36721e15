// Arbitrary bytes as a ZIP package: checking must never crash, and what it
// accepts must name exactly one installer and only safe entry names.
#include <cstdlib>

#include "updater/install/zip_package.h"

using namespace tavrin::updater::install;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto plan = inspect_zip(std::span(data, size), {.max_total_bytes = 1 << 20, .max_entries = 64});
  if (!plan) return 0;
  if (plan->installer >= plan->entries.size() || plan->entries[plan->installer].directory) {
    std::abort();
  }
  for (const auto& entry : plan->entries) {
    if (!check_entry_name(entry.name)) std::abort();
  }
  return 0;
}
