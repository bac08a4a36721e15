#include "tests/wine/fake_webview2/process_infos.h"

#include <vector>

#include "tests/wine/fake_webview2/counted.h"
#include "tests/wine/fake_webview2/event_args.h"
#include "tests/wine/fake_webview2/recorder.h"
#include "tests/wine/fake_webview2/renderer.h"

namespace fake_webview2 {
namespace {

bool is_version_6_to_8(REFIID iid) {
  return IsEqualIID(iid, IID_ICoreWebView2Environment6) ||
         IsEqualIID(iid, IID_ICoreWebView2Environment7) ||
         IsEqualIID(iid, IID_ICoreWebView2Environment8);
}

class ProcessInfo final : public ICoreWebView2ProcessInfo, private Counted {
 public:
  ProcessInfo(DWORD id, COREWEBVIEW2_PROCESS_KIND kind)
      : Counted("ProcessInfo"), id_(id), kind_(kind) {}

  FAKE_WEBVIEW2_COUNTING
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    return query_single(this, "ProcessInfo", iid, IID_ICoreWebView2ProcessInfo, out);
  }
  HRESULT STDMETHODCALLTYPE get_ProcessId(INT32* value) override {
    if (value == nullptr) return E_POINTER;
    *value = static_cast<INT32>(id_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Kind(COREWEBVIEW2_PROCESS_KIND* kind) override {
    if (kind == nullptr) return E_POINTER;
    *kind = kind_;
    return S_OK;
  }

 private:
  DWORD id_;
  COREWEBVIEW2_PROCESS_KIND kind_;
};

class ProcessInfoCollection final : public ICoreWebView2ProcessInfoCollection, private Counted {
 public:
  explicit ProcessInfoCollection(std::vector<ProcessInfo*> items)
      : Counted("ProcessInfoCollection"), items_(std::move(items)) {}
  ~ProcessInfoCollection() override {
    for (ProcessInfo* item : items_) item->Release();
  }

  FAKE_WEBVIEW2_COUNTING
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    return query_single(this, "ProcessInfoCollection", iid, IID_ICoreWebView2ProcessInfoCollection,
                        out);
  }
  HRESULT STDMETHODCALLTYPE get_Count(UINT32* value) override {
    if (value == nullptr) return E_POINTER;
    *value = static_cast<UINT32>(items_.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetValueAtIndex(UINT32 index, ICoreWebView2ProcessInfo** value) override {
    if (value == nullptr) return E_POINTER;
    if (index >= items_.size()) return E_INVALIDARG;
    items_[index]->AddRef();
    *value = items_[index];
    return S_OK;
  }

 private:
  std::vector<ProcessInfo*> items_;
};

class ProcessInfosEnvironment final : public ICoreWebView2Environment8, private Counted {
 public:
  explicit ProcessInfosEnvironment(ICoreWebView2Environment* environment)
      : Counted("CoreWebView2Environment8"), environment_(environment) {
    environment_->AddRef();
  }
  ~ProcessInfosEnvironment() override { environment_->Release(); }

  FAKE_WEBVIEW2_COUNTING
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (is_version_6_to_8(iid)) {
      *out = static_cast<ICoreWebView2Environment8*>(this);
      AddRef();
      return S_OK;
    }
    // IUnknown (the environment's identity), the versions the environment
    // itself has, and everything else.
    return environment_->QueryInterface(iid, out);
  }

  // --- ICoreWebView2Environment: the environment's own ---
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    return environment_->CreateCoreWebView2Controller(parent, handler);
  }
  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason,
                                                      LPCWSTR headers,
                                                      ICoreWebView2WebResourceResponse** response) override {
    return environment_->CreateWebResourceResponse(content, status, reason, headers, response);
  }
  HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) override {
    return environment_->get_BrowserVersionString(version);
  }
  HRESULT STDMETHODCALLTYPE add_NewBrowserVersionAvailable(
      ICoreWebView2NewBrowserVersionAvailableEventHandler* handler,
      EventRegistrationToken* token) override {
    return environment_->add_NewBrowserVersionAvailable(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_NewBrowserVersionAvailable(EventRegistrationToken token) override {
    return environment_->remove_NewBrowserVersionAvailable(token);
  }

  // --- ICoreWebView2Environment8 ---
  HRESULT STDMETHODCALLTYPE GetProcessInfos(ICoreWebView2ProcessInfoCollection** value) override {
    if (!on_ui_thread("Environment.GetProcessInfos")) return RPC_E_WRONG_THREAD;
    if (value == nullptr) return E_POINTER;
    std::vector<ProcessInfo*> items;
    nlohmann::json reported = nlohmann::json::array();
    if (const DWORD renderer = renderer_process_id(); renderer != 0) {
      items.push_back(new ProcessInfo(renderer, COREWEBVIEW2_PROCESS_KIND_RENDERER));
      reported.push_back({{"pid", renderer}, {"kind", "renderer"}});
    }
    record({{"call", "Environment.GetProcessInfos"}, {"processes", reported}});
    *value = new ProcessInfoCollection(std::move(items));
    return S_OK;
  }

  // --- not expected ---
  HRESULT STDMETHODCALLTYPE CreateWebResourceRequest(LPCWSTR, LPCWSTR, IStream*, LPCWSTR,
                                                     ICoreWebView2WebResourceRequest**) override {
    return unexpected_call("Environment.CreateWebResourceRequest");
  }
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2CompositionController(
      HWND, ICoreWebView2CreateCoreWebView2CompositionControllerCompletedHandler*) override {
    return unexpected_call("Environment.CreateCoreWebView2CompositionController");
  }
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2PointerInfo(ICoreWebView2PointerInfo**) override {
    return unexpected_call("Environment.CreateCoreWebView2PointerInfo");
  }
  HRESULT STDMETHODCALLTYPE GetAutomationProviderForWindow(HWND, IUnknown**) override {
    return unexpected_call("Environment.GetAutomationProviderForWindow");
  }
  // The environment's own, when it has ICoreWebView2Environment5.
  HRESULT STDMETHODCALLTYPE add_BrowserProcessExited(
      ICoreWebView2BrowserProcessExitedEventHandler* handler, EventRegistrationToken* token) override {
    ICoreWebView2Environment5* own = nullptr;
    if (FAILED(environment_->QueryInterface(IID_ICoreWebView2Environment5,
                                            reinterpret_cast<void**>(&own)))) {
      return unexpected_call("Environment.add_BrowserProcessExited");
    }
    const HRESULT result = own->add_BrowserProcessExited(handler, token);
    own->Release();
    return result;
  }
  HRESULT STDMETHODCALLTYPE remove_BrowserProcessExited(EventRegistrationToken token) override {
    ICoreWebView2Environment5* own = nullptr;
    if (FAILED(environment_->QueryInterface(IID_ICoreWebView2Environment5,
                                            reinterpret_cast<void**>(&own)))) {
      return unexpected_call("Environment.remove_BrowserProcessExited");
    }
    const HRESULT result = own->remove_BrowserProcessExited(token);
    own->Release();
    return result;
  }
  HRESULT STDMETHODCALLTYPE CreatePrintSettings(ICoreWebView2PrintSettings**) override {
    return unexpected_call("Environment.CreatePrintSettings");
  }
  HRESULT STDMETHODCALLTYPE get_UserDataFolder(LPWSTR*) override {
    return unexpected_call("Environment.get_UserDataFolder");
  }
  HRESULT STDMETHODCALLTYPE add_ProcessInfosChanged(ICoreWebView2ProcessInfosChangedEventHandler*,
                                                    EventRegistrationToken*) override {
    return unexpected_call("Environment.add_ProcessInfosChanged");
  }
  HRESULT STDMETHODCALLTYPE remove_ProcessInfosChanged(EventRegistrationToken) override {
    return unexpected_call("Environment.remove_ProcessInfosChanged");
  }

 private:
  ICoreWebView2Environment* environment_;
};

}  // namespace

HRESULT query_process_infos(ICoreWebView2Environment* environment, REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (!is_version_6_to_8(iid)) return E_NOINTERFACE;
  *out = static_cast<ICoreWebView2Environment8*>(new ProcessInfosEnvironment(environment));
  return S_OK;
}

}  // namespace fake_webview2
