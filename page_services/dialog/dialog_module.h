// The "dialog" host extension module: the page init script that replaces
// window.alert and window.confirm, the commands message, open and save, and
// the dialog service it keeps in the application's state for host callers
// (see dialog_service.h). The service ends when the application exits.
#pragma once

#include <memory>
#include <string>

#include "framework/core/module.h"
#include "page_services/dialog/dialog_presenter.h"
#include "page_services/dialog/dialog_service.h"

namespace tavrin::page_services::dialog {

// The module with this platform's dialogs.
app::ModuleRecord dialog_module();

// The module with the given dialog form.
app::ModuleRecord dialog_module(std::shared_ptr<DialogPresenter> presenter);

// The page script that replaces window.alert and window.confirm.
std::string_view init_script();

// What a page is told when the service cannot answer.
std::string error_text(DialogError error);

}  // namespace tavrin::page_services::dialog
