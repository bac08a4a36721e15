#include "page_services/dialog/dialog_module.h"

namespace tavrin::page_services::dialog {

app::ModuleRecord dialog_module() { return dialog_module(make_platform_presenter()); }

}  // namespace tavrin::page_services::dialog
