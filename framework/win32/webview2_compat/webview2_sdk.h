// The WebView2 SDK's interfaces with their ids: include this, not
// WebView2.h, so that __uuidof() works under MinGW for every interface.
// WebView2EnvironmentOptions.h is not used: it needs WRL, which MinGW
// lacks, and the shell passes no environment options.
#pragma once

#include <windows.h>

#include <WebView2.h>
#include "framework/win32/webview2_compat/webview2_interface_ids.h"
