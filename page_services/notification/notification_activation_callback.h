// INotificationActivationCallback, the interface through which the
// notification platform tells a toast activator that a toast was used. The
// Windows SDK declares it in notificationactivationcallback.h, which MinGW's
// headers lack; this is that declaration, with its published interface id.
// Windows only.
#pragma once

#include <unknwn.h>

struct NOTIFICATION_USER_INPUT_DATA {
  LPCWSTR Key;
  LPCWSTR Value;
};

struct INotificationActivationCallback : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Activate(LPCWSTR appUserModelId, LPCWSTR invokedArgs,
                                             const NOTIFICATION_USER_INPUT_DATA* data,
                                             ULONG count) = 0;
};
__CRT_UUID_DECL(INotificationActivationCallback, 0x53e31837, 0x6600, 0x4a81, 0x93, 0x95, 0x75, 0xcf,
                0xfe, 0x74, 0x6f, 0x94)
