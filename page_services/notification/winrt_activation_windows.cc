#include "page_services/notification/winrt_activation.h"

#include <roapi.h>

namespace tavrin::page_services::notification::winrt {
namespace {

class SystemActivation final : public WinRtActivation {
 public:
  HRESULT activate_instance(HSTRING class_name, IInspectable** instance) override {
    return RoActivateInstance(class_name, instance);
  }
  HRESULT get_activation_factory(HSTRING class_name, REFIID iid, void** factory) override {
    return RoGetActivationFactory(class_name, iid, factory);
  }
};

}  // namespace

std::shared_ptr<WinRtActivation> system_winrt_activation() {
  return std::make_shared<SystemActivation>();
}

}  // namespace tavrin::page_services::notification::winrt
