// Builds without a desktop notification service of their own (portable-only
// builds on Linux): toasts are dropped, as any failed delivery is.
#include "page_services/notification/notifier.h"

namespace tavrin::page_services::notification {
namespace {

class NoNotifier final : public Notifier {
 public:
  void show(const Toast&) override {}
};

}  // namespace

std::shared_ptr<Notifier> platform_notifier() { return std::make_shared<NoNotifier>(); }

}  // namespace tavrin::page_services::notification
