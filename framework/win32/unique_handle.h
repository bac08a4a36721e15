// Owning wrappers for the handles of the Windows API: each closes its
// handle with the function that belongs to it, once.
#pragma once

#include <windows.h>

#include <memory>
#include <type_traits>

namespace tavrin::win32 {

template <class Handle, auto Close>
struct HandleCloser {
  using pointer = Handle;
  void operator()(Handle handle) const {
    if (handle != nullptr) Close(handle);
  }
};

template <class Handle, auto Close>
using Unique = std::unique_ptr<std::remove_pointer_t<Handle>, HandleCloser<Handle, Close>>;

using UniqueHandle = Unique<HANDLE, CloseHandle>;
using UniqueIcon = Unique<HICON, DestroyIcon>;
using UniqueGdiObject = Unique<HGDIOBJ, DeleteObject>;
using UniqueBitmap = Unique<HBITMAP, DeleteObject>;
using UniqueDc = Unique<HDC, DeleteDC>;
using UniqueModule = Unique<HMODULE, FreeLibrary>;
using UniqueKey = Unique<HKEY, RegCloseKey>;

}  // namespace tavrin::win32
