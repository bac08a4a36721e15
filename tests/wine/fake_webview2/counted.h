// Reference counting for the fake's COM objects. Each object is recorded
// when it is made ("created", with its kind and a serial number) and when
// its last reference goes ("released"), so a test can tell whether the
// shell let go of everything it was handed.
#pragma once

#include <windows.h>

#include <atomic>

namespace fake_webview2 {

class Counted {
 public:
  Counted(const Counted&) = delete;
  Counted& operator=(const Counted&) = delete;

  // Objects still alive, for DllCanUnloadNow.
  static long live_objects();

 protected:
  explicit Counted(const char* kind);
  virtual ~Counted();

  ULONG add_ref();
  // Deletes the object when the count reaches zero.
  ULONG release();

 private:
  std::atomic<ULONG> refs_{1};
  const char* kind_;
  long serial_;
};

}  // namespace fake_webview2

// The IUnknown counting methods of a class deriving from Counted.
#define FAKE_WEBVIEW2_COUNTING                                         \
  ULONG STDMETHODCALLTYPE AddRef() override { return add_ref(); }     \
  ULONG STDMETHODCALLTYPE Release() override { return release(); }
