// The toast platform's runtime classes, as a WinRT component library:
// Windows.Data.Xml.Dom.XmlDocument (IXmlDocumentIO::LoadXml keeps the
// text), Windows.UI.Notifications.ToastNotification (its factory makes a
// toast of a document) and Windows.UI.Notifications.ToastNotificationManager
// (its statics make a notifier for an application id, whose Show records
// the toast). The system activates a registered class by loading the
// library named by the class's DllPath under
// HKLM\Software\Microsoft\WindowsRuntime\ActivatableClassId and calling
// its DllGetActivationFactory (learn.microsoft.com, "DllGetActivationFactory
// function (activation.h)"; Wine's combase does the same).
//
// Each toast shown is appended to the file named by TAVRIN_FAKE_TOASTS_LOG
// as one JSON line {"app_id": ..., "xml": ...}. The documented behaviour
// kept: LoadXml fails with an error for text that is not XML
// ("XmlDocument.LoadXml Method", learn.microsoft.com: the method parses
// the document), here for text without a root element; a notifier is
// made for any application id (ToastNotificationManager.
// CreateToastNotifier(String)); Show takes the toast made from the
// document. Nothing else is offered: other methods answer E_NOTIMPL.
// Any thread (the classes are agile).
#include <windows.h>
#include <activation.h>
#include <roapi.h>
#include <winstring.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "page_services/notification/winrt_toast_interfaces.h"
#include "tests/support/toast_interface_stubs.h"

namespace {

namespace toast = tavrin::page_services::notification::winrt;
using tavrin::test_support::Unimplemented;

std::wstring text_of(HSTRING text) {
  UINT32 length = 0;
  const wchar_t* raw = WindowsGetStringRawBuffer(text, &length);
  return std::wstring(raw, length);
}

std::string utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                      nullptr, nullptr);
  return out;
}

std::string json_string(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

void record_toast(const std::wstring& app_id, const std::wstring& xml) {
  wchar_t path[MAX_PATH];
  const DWORD length = GetEnvironmentVariableW(L"TAVRIN_FAKE_TOASTS_LOG", path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return;
  FILE* file = _wfopen(path, L"ab");
  if (file == nullptr) return;
  const std::string line =
      "{\"app_id\": " + json_string(utf8(app_id)) + ", \"xml\": " + json_string(utf8(xml)) + "}\n";
  std::fwrite(line.data(), 1, line.size(), file);
  std::fclose(file);
}

// IUnknown and IInspectable for an object with the interfaces `First` and
// `Rest` (IInspectable through `First`).
template <class First, class... Rest>
class Inspectable : public First, public Rest... {
 public:
  virtual ~Inspectable() = default;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (IsEqualIID(iid, __uuidof(IUnknown)) || IsEqualIID(iid, __uuidof(IInspectable))) {
      *out = static_cast<IInspectable*>(static_cast<First*>(this));
    } else {
      ((IsEqualIID(iid, iid_of<First>()) ? (*out = static_cast<First*>(this), true) : false) ||
       ... ||
       (IsEqualIID(iid, iid_of<Rest>()) ? (*out = static_cast<Rest*>(this), true) : false));
    }
    if (*out == nullptr) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE GetIids(ULONG*, IID**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTrustLevel(TrustLevel* level) override {
    if (level == nullptr) return E_POINTER;
    *level = BaseTrust;
    return S_OK;
  }

 private:
  template <class I>
  static IID iid_of() {
    if constexpr (requires { I::kIid; }) {
      return I::kIid;
    } else {
      return __uuidof(I);
    }
  }
  std::atomic<ULONG> refs_{1};
};

class XmlDocument final
    : public Inspectable<Unimplemented<toast::IXmlDocument>, Unimplemented<toast::IXmlDocumentIO>> {
 public:
  const std::wstring& xml() const { return xml_; }

  HRESULT STDMETHODCALLTYPE LoadXml(HSTRING xml) override {
    std::wstring text = text_of(xml);
    const std::size_t open = text.find(L'<');
    if (open == std::wstring::npos || text.find(L'>', open) == std::wstring::npos) {
      return static_cast<HRESULT>(0xC00CE558);  // XML_E_MISSINGROOT: no root element
    }
    xml_ = std::move(text);
    return S_OK;
  }

 private:
  std::wstring xml_;
};

class ToastNotification final : public Inspectable<Unimplemented<toast::IToastNotification>> {
 public:
  explicit ToastNotification(std::wstring xml) : xml_(std::move(xml)) {}
  const std::wstring& xml() const { return xml_; }

  HRESULT STDMETHODCALLTYPE get_Content(toast::IXmlDocument**) override { return E_NOTIMPL; }

 private:
  std::wstring xml_;
};

class ToastNotifier final : public Inspectable<Unimplemented<toast::IToastNotifier>> {
 public:
  explicit ToastNotifier(std::wstring app_id) : app_id_(std::move(app_id)) {}

  HRESULT STDMETHODCALLTYPE Show(toast::IToastNotification* notification) override {
    if (notification == nullptr) return E_INVALIDARG;
    // Only toasts this library made reach here (the factory is ours).
    record_toast(app_id_, static_cast<ToastNotification*>(notification)->xml());
    return S_OK;
  }

 private:
  std::wstring app_id_;
};

class XmlDocumentFactory final : public Inspectable<IActivationFactory> {
 public:
  HRESULT STDMETHODCALLTYPE ActivateInstance(IInspectable** instance) override {
    if (instance == nullptr) return E_POINTER;
    *instance = static_cast<toast::IXmlDocument*>(new XmlDocument);
    return S_OK;
  }
};

class ToastNotificationFactory final
    : public Inspectable<IActivationFactory, toast::IToastNotificationFactory> {
 public:
  HRESULT STDMETHODCALLTYPE ActivateInstance(IInspectable**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CreateToastNotification(toast::IXmlDocument* content,
                                                    toast::IToastNotification** value) override {
    if (content == nullptr || value == nullptr) return E_INVALIDARG;
    *value = new ToastNotification(static_cast<XmlDocument*>(content)->xml());
    return S_OK;
  }
};

class ToastManagerStatics final
    : public Inspectable<IActivationFactory,
                         Unimplemented<toast::IToastNotificationManagerStatics>> {
 public:
  HRESULT STDMETHODCALLTYPE ActivateInstance(IInspectable**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CreateToastNotifierWithId(HSTRING application_id,
                                                      toast::IToastNotifier** result) override {
    if (result == nullptr) return E_POINTER;
    *result = new ToastNotifier(text_of(application_id));
    return S_OK;
  }
};

}  // namespace

extern "C" __declspec(dllexport) HRESULT WINAPI DllGetActivationFactory(HSTRING class_id,
                                                                       IActivationFactory** factory) {
  if (factory == nullptr) return E_POINTER;
  const std::wstring name = text_of(class_id);
  if (name == L"Windows.Data.Xml.Dom.XmlDocument") {
    *factory = new XmlDocumentFactory;
  } else if (name == L"Windows.UI.Notifications.ToastNotification") {
    *factory = new ToastNotificationFactory;
  } else if (name == L"Windows.UI.Notifications.ToastNotificationManager") {
    *factory = new ToastManagerStatics;
  } else {
    *factory = nullptr;
    return CLASS_E_CLASSNOTAVAILABLE;
  }
  return S_OK;
}

extern "C" __declspec(dllexport) HRESULT WINAPI DllCanUnloadNow() { return S_FALSE; }
