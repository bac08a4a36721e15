// COM objects for the one-method handler interfaces of the browser runtime
// (completion and event handlers: IUnknown plus Invoke): a handler calls a
// C++ callable. The runtime keeps its own references and calls Invoke on the
// thread that registered the handler.
#pragma once

#include <functional>
#include <utility>

#include "framework/win32/com_object.h"
#include "framework/win32/com_ptr.h"

namespace tavrin::win32 {

template <class Interface, class Method = decltype(&Interface::Invoke)>
class Handler;

template <class Interface, class... Args>
class Handler<Interface, HRESULT (Interface::*)(Args...)> final : public ComObject<Interface> {
 public:
  explicit Handler(std::function<HRESULT(Args...)> invoke) : invoke_(std::move(invoke)) {}

  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return invoke_(args...); }

 private:
  ~Handler() override = default;
  std::function<HRESULT(Args...)> invoke_;
};

// A handler for `Interface` that calls `invoke` with Invoke's arguments.
template <class Interface, class Callable>
ComPtr<Interface> make_handler(Callable&& invoke) {
  using H = Handler<Interface>;
  return ComPtr<Interface>::adopt(new H(std::forward<Callable>(invoke)));
}

}  // namespace tavrin::win32
