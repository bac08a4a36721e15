// ICoreWebView2Environment8 of the fake, for GetProcessInfos: the
// processes that use the environment's user data folder (WebView2.idl,
// ICoreWebView2Environment8::GetProcessInfos "a list of all process using
// same user data folder except for crashpad process"). The fake has one
// real process of its own to report, its render process (renderer.h), as
// COREWEBVIEW2_PROCESS_KIND_RENDERER; its "browser process" is the host's
// own and is not reported, so that ending every reported process never
// ends the host.
//
// A tear-off of the environment: the environment answers QueryInterface
// for ICoreWebView2Environment6 to 8 with a new one of these, whose
// IUnknown, ICoreWebView2Environment methods and BrowserProcessExited
// (when the environment has ICoreWebView2Environment5) are the
// environment's own; the tear-off's QueryInterface hands every other
// interface to the environment. The other methods of versions 2 to 8 are
// not expected. UI thread only.
#pragma once

#include "framework/win32/webview2_compat/webview2_sdk.h"

namespace fake_webview2 {

// S_OK with a new tear-off of `environment` in `out` for the interfaces
// above; E_NOINTERFACE (and `out` untouched) for the others.
HRESULT query_process_infos(ICoreWebView2Environment* environment, REFIID iid, void** out);

}  // namespace fake_webview2
