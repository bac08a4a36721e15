// COM objects for the one-method handler interfaces of the browser runtime
// (completion and event handlers: IUnknown plus Invoke): a handler calls a
// C++ callable. The runtime keeps its own references and calls Invoke on the
// thread that registered the handler; the count is atomic all the same, as
// the runtime may release from elsewhere.
#pragma once

#include <unknwn.h>

#include <atomic>
#include <functional>
#include <utility>

#include "framework/win32/com_ptr.h"

namespace tavrin::win32 {

template <class Interface, class Method = decltype(&Interface::Invoke)>
class Handler;

template <class Interface, class... Args>
class Handler<Interface, HRESULT (Interface::*)(Args...)> final : public Interface {
 public:
  explicit Handler(std::function<HRESULT(Args...)> invoke) : invoke_(std::move(invoke)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(iid, __uuidof(Interface)) || IsEqualIID(iid, __uuidof(IUnknown))) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return invoke_(args...); }

 private:
  ~Handler() = default;
  std::atomic<ULONG> references_{1};
  std::function<HRESULT(Args...)> invoke_;
};

// A handler for `Interface` that calls `invoke` with Invoke's arguments.
template <class Interface, class Callable>
ComPtr<Interface> make_handler(Callable&& invoke) {
  using H = Handler<Interface>;
  return ComPtr<Interface>::adopt(new H(std::forward<Callable>(invoke)));
}

}  // namespace tavrin::win32
