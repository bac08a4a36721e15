// The IUnknown part of a COM object that implements one interface:
// QueryInterface answers that interface and IUnknown, and the object
// deletes itself when its last reference is released. It starts with one
// reference, which its maker adopts (ComPtr::adopt). The count is atomic:
// a system component may release from another thread.
#pragma once

#include <unknwn.h>

#include <atomic>

namespace tavrin::win32 {

template <class Interface>
class ComObject : public Interface {
 public:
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

 protected:
  ComObject() = default;
  // Only Release deletes; COM interfaces have no virtual destructor, so
  // this one is what reaches the most derived object.
  virtual ~ComObject() = default;
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

 private:
  std::atomic<ULONG> references_{1};
};

}  // namespace tavrin::win32
