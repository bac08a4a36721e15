#include "page_services/notification/toast_delivery.h"

#include "page_services/notification/winrt_holders.h"
#include "page_services/notification/winrt_toast_interfaces.h"
#include "framework/win32/system_error.h"

namespace tavrin::page_services::notification::winrt {
namespace {

constexpr std::string_view kXmlDocumentClass = "Windows.Data.Xml.Dom.XmlDocument";
constexpr std::string_view kToastNotificationClass = "Windows.UI.Notifications.ToastNotification";
constexpr std::string_view kToastManagerClass = "Windows.UI.Notifications.ToastNotificationManager";

// The system would not answer success without an object; a null one is
// taken as a failure all the same rather than called through.
HRESULT took(HRESULT result, bool received) {
  if (FAILED(result)) return result;
  return received ? S_OK : E_POINTER;
}

template <class Factory>
std::expected<ComRef<Factory>, HRESULT> activation_factory(WinRtActivation& activation,
                                                           std::string_view class_name) {
  auto name = HString::from_utf8(class_name);
  if (!name) return std::unexpected(name.error());
  ComRef<Factory> factory;
  const HRESULT result =
      activation.get_activation_factory(name->get(), Factory::kIid, factory.put_void());
  if (const HRESULT failed = took(result, static_cast<bool>(factory)); FAILED(failed)) {
    return std::unexpected(failed);
  }
  return factory;
}

std::expected<ComRef<IXmlDocument>, HRESULT> load_document(WinRtActivation& activation,
                                                           std::string_view xml) {
  auto name = HString::from_utf8(kXmlDocumentClass);
  if (!name) return std::unexpected(name.error());
  ComRef<IInspectable> instance;
  const HRESULT activated = activation.activate_instance(name->get(), instance.put());
  if (const HRESULT failed = took(activated, static_cast<bool>(instance)); FAILED(failed)) {
    return std::unexpected(failed);
  }

  auto io = instance.query<IXmlDocumentIO>();
  if (!io) return std::unexpected(io.error());
  auto text = HString::from_utf8(xml);
  if (!text) return std::unexpected(text.error());
  if (const HRESULT loaded = (*io)->LoadXml(text->get()); FAILED(loaded)) {
    return std::unexpected(loaded);
  }
  // The factory takes the document through its own interface, which need
  // not be the one activation answered with.
  return instance.query<IXmlDocument>();
}

HRESULT deliver(WinRtActivation& activation, std::string_view xml, std::string_view app_id) {
  auto document = load_document(activation, xml);
  if (!document) return document.error();

  auto factory = activation_factory<IToastNotificationFactory>(activation, kToastNotificationClass);
  if (!factory) return factory.error();
  ComRef<IToastNotification> toast;
  const HRESULT created = (*factory)->CreateToastNotification(document->get(), toast.put());
  if (const HRESULT failed = took(created, static_cast<bool>(toast)); FAILED(failed)) return failed;

  auto manager =
      activation_factory<IToastNotificationManagerStatics>(activation, kToastManagerClass);
  if (!manager) return manager.error();
  auto id = HString::from_utf8(app_id);
  if (!id) return id.error();
  ComRef<IToastNotifier> notifier;
  const HRESULT made = (*manager)->CreateToastNotifierWithId(id->get(), notifier.put());
  if (const HRESULT failed = took(made, static_cast<bool>(notifier)); FAILED(failed)) return failed;

  return notifier->Show(toast.get());
}

}  // namespace

std::expected<void, app::Error> deliver_toast(WinRtActivation& activation,
                                              std::string_view toast_xml,
                                              std::string_view app_id) {
  if (const HRESULT result = deliver(activation, toast_xml, app_id); FAILED(result)) {
    return std::unexpected(win32::hresult_error(result));
  }
  return {};
}

}  // namespace tavrin::page_services::notification::winrt
