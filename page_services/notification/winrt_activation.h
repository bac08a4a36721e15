// How toast delivery reaches the WinRT classes it uses. The system's form
// calls RoActivateInstance and RoGetActivationFactory; tests hand in classes
// of their own. Both calls have the system functions' contract: on success
// the caller owns one reference in the out parameter, on failure it is
// null. Implementations may be called from any number of threads at once;
// the calling thread is in a COM apartment.
// Windows only.
#pragma once

#include <windows.h>
#include <hstring.h>
#include <inspectable.h>

#include <memory>

namespace tavrin::page_services::notification::winrt {

class WinRtActivation {
 public:
  virtual ~WinRtActivation() = default;

  // A new instance of the runtime class `class_name`.
  virtual HRESULT activate_instance(HSTRING class_name, IInspectable** instance) = 0;
  // The activation factory or statics interface `iid` of `class_name`.
  virtual HRESULT get_activation_factory(HSTRING class_name, REFIID iid, void** factory) = 0;
};

// The system's activation (Windows Runtime, combase). Shared, stateless.
std::shared_ptr<WinRtActivation> system_winrt_activation();

}  // namespace tavrin::page_services::notification::winrt
