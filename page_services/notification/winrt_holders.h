// Owning holders for what toast delivery takes from WinRT: an interface
// reference (released once, when the holder ends or is refilled) and an
// HSTRING (deleted once). Move-only; no thread affinity of their own.
// Windows only.
#pragma once

#include <windows.h>
#include <hstring.h>
#include <unknwn.h>
#include <winstring.h>

#include <cstdint>
#include <expected>
#include <string_view>
#include <utility>

#include "framework/win32/wide.h"

namespace tavrin::page_services::notification::winrt {

template <class Interface>
class ComRef {
 public:
  ComRef() = default;
  ~ComRef() { reset(); }
  ComRef(ComRef&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
  ComRef& operator=(ComRef&& other) noexcept {
    if (this != &other) {
      reset();
      pointer_ = std::exchange(other.pointer_, nullptr);
    }
    return *this;
  }
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;

  Interface* get() const { return pointer_; }
  Interface* operator->() const { return pointer_; }
  explicit operator bool() const { return pointer_ != nullptr; }

  // The slot for an out parameter that hands over a reference; whatever
  // was held before is released first.
  Interface** put() {
    reset();
    return &pointer_;
  }
  void** put_void() { return reinterpret_cast<void**>(put()); }

  void reset() {
    if (pointer_ != nullptr) std::exchange(pointer_, nullptr)->Release();
  }

  // The same object's `Other` interface (a reference of its own).
  template <class Other>
  std::expected<ComRef<Other>, HRESULT> query() const {
    ComRef<Other> other;
    const HRESULT result = pointer_->QueryInterface(Other::kIid, other.put_void());
    if (FAILED(result)) return std::unexpected(result);
    if (!other) return std::unexpected(E_POINTER);
    return other;
  }

 private:
  Interface* pointer_ = nullptr;
};

class HString {
 public:
  HString() = default;
  ~HString() {
    if (string_ != nullptr) WindowsDeleteString(string_);
  }
  HString(HString&& other) noexcept : string_(std::exchange(other.string_, nullptr)) {}
  HString& operator=(HString&& other) noexcept {
    if (this != &other) {
      if (string_ != nullptr) WindowsDeleteString(string_);
      string_ = std::exchange(other.string_, nullptr);
    }
    return *this;
  }
  HString(const HString&) = delete;
  HString& operator=(const HString&) = delete;

  // `text` as an HSTRING of its own (UTF-16; ill-formed UTF-8 becomes
  // U+FFFD).
  static std::expected<HString, HRESULT> from_utf8(std::string_view text) {
    const std::wstring wide = win32::to_wide(text);
    if (wide.size() > UINT32_MAX) return std::unexpected(E_INVALIDARG);
    HString held;
    const HRESULT result =
        WindowsCreateString(wide.c_str(), static_cast<UINT32>(wide.size()), &held.string_);
    if (FAILED(result)) return std::unexpected(result);
    return held;
  }

  // Borrowed: valid while this holder lives.
  HSTRING get() const { return string_; }

 private:
  HSTRING string_ = nullptr;
};

}  // namespace tavrin::page_services::notification::winrt
