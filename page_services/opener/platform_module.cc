#include "page_services/opener/opener_module.h"
#include "page_services/opener/system_open.h"

namespace tavrin::page_services::opener {

app::ModuleRecord opener_module() { return opener_module(&open_with_system); }

}  // namespace tavrin::page_services::opener
