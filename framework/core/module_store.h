// The registered modules, in registration order. Registering a name that is
// already present removes the earlier module and appends the new one.
#pragma once

#include <string_view>
#include <vector>

#include "framework/core/module.h"

namespace tavrin::app {

class ModuleStore {
 public:
  void add(ModuleRecord module);
  const ModuleRecord* find(std::string_view name) const;
  const std::vector<ModuleRecord>& modules() const { return modules_; }

 private:
  std::vector<ModuleRecord> modules_;
};

}  // namespace tavrin::app
