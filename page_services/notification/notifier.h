// The platform seam of the notification module: shows a toast on the
// desktop. One implementation per platform, chosen by the build.
#pragma once

#include <memory>

#include "page_services/notification/toast.h"

namespace tavrin::page_services::notification {

class Notifier {
 public:
  virtual ~Notifier() = default;

  // Shows `toast`, or nothing when the desktop cannot: a failure is never
  // reported, the page has had its answer already. Called from runtime
  // workers, any number at once; may block the calling worker briefly.
  virtual void show(const Toast& toast) = 0;
};

// This platform's notifier. Shared, lives as long as its holders.
std::shared_ptr<Notifier> platform_notifier();

}  // namespace tavrin::page_services::notification
