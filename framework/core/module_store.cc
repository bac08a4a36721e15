#include "framework/core/module_store.h"

#include <algorithm>

namespace tavrin::app {

void ModuleStore::add(ModuleRecord module) {
  std::erase_if(modules_, [&](const ModuleRecord& m) { return m.name == module.name; });
  modules_.push_back(std::move(module));
}

const ModuleRecord* ModuleStore::find(std::string_view name) const {
  auto it = std::ranges::find(modules_, name, &ModuleRecord::name);
  return it == modules_.end() ? nullptr : &*it;
}

}  // namespace tavrin::app
