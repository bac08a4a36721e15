// Toasts on Windows: each toast's XML goes to the toast platform (see
// toast_delivery.h) under the application id of the toast_app_id rule.
//
// Apartment: show() runs on the shared runtime's workers, which also run
// other work. Each delivery joins the multithreaded apartment on the
// worker it runs on and leaves it when done, so the worker ends as it
// began; a worker already in an apartment keeps it (the toast classes are
// agile). A thread of our own in the apartment would instead serialise the
// toasts behind a queue and live for the whole process for a service the
// page uses now and then.
// Windows only.
#pragma once

#include <memory>
#include <string_view>

#include "page_services/notification/notifier.h"
#include "page_services/notification/winrt_activation.h"

namespace tavrin::page_services::notification {

// A notifier that reaches the platform through `activation`, for an
// executable living in `executable_dir` (UTF-8). Failures are dropped.
std::shared_ptr<Notifier> make_toast_notifier(std::shared_ptr<winrt::WinRtActivation> activation,
                                              std::string_view executable_dir);

}  // namespace tavrin::page_services::notification
