// An owning pointer to a COM object: holds one reference and releases it
// once. Not thread-safe beyond what the object's own AddRef/Release give.
#pragma once

#include <unknwn.h>

#include <cstddef>
#include <utility>

namespace tavrin::win32 {

template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  ComPtr(const ComPtr& other) : ptr_(other.ptr_) {
    if (ptr_ != nullptr) ptr_->AddRef();
  }
  ComPtr(ComPtr&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(ptr_, other.ptr_);
    return *this;
  }
  ~ComPtr() { reset(); }

  // Takes over a reference the caller owns (as a factory or out-parameter
  // hands it).
  static ComPtr adopt(T* ptr) {
    ComPtr result;
    result.ptr_ = ptr;
    return result;
  }
  // Adds a reference of its own (to an object borrowed, as in a callback).
  static ComPtr share(T* ptr) {
    if (ptr != nullptr) ptr->AddRef();
    return adopt(ptr);
  }

  void reset() {
    if (T* ptr = std::exchange(ptr_, nullptr)) ptr->Release();
  }
  // For out-parameters: releases what it held, then lets the callee fill it.
  T** put() {
    reset();
    return &ptr_;
  }

  T* get() const { return ptr_; }
  T* operator->() const { return ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }

  // The object's interface `U`, or nothing when it has none.
  template <class U>
  ComPtr<U> query() const {
    ComPtr<U> result;
    if (ptr_ != nullptr) ptr_->QueryInterface(__uuidof(U), reinterpret_cast<void**>(result.put()));
    return result;
  }

 private:
  T* ptr_ = nullptr;
};

}  // namespace tavrin::win32
