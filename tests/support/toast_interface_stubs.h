// The toast interfaces with E_NOTIMPL for every method that the fakes of
// the toast platform leave out, so that a fake writes only the methods it
// models. Left pure: IXmlDocumentIO::LoadXml, IToastNotification::
// get_Content, IToastNotificationFactory::CreateToastNotification,
// IToastNotifier::Show and IToastNotificationManagerStatics::
// CreateToastNotifierWithId. Unimplemented<I> derives from I alone, so it
// stands where I would in a class's bases (its kIid is I's); IUnknown and
// IInspectable stay the fake's. No state; Windows only.
#pragma once

#include <windows.h>

#include "page_services/notification/winrt_toast_interfaces.h"

namespace tavrin::test_support {

template <class Interface>
struct Unimplemented;

namespace toast = page_services::notification::winrt;

template <>
struct Unimplemented<toast::IXmlDocument> : toast::IXmlDocument {
  HRESULT STDMETHODCALLTYPE get_Doctype(IInspectable**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Implementation(IInspectable**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_DocumentElement(IInspectable**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CreateElement(HSTRING, IInspectable**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CreateDocumentFragment(IInspectable**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CreateTextNode(HSTRING, IInspectable**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CreateComment(HSTRING, IInspectable**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CreateProcessingInstruction(HSTRING, HSTRING, IInspectable**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE CreateAttribute(HSTRING, IInspectable**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CreateEntityReference(HSTRING, IInspectable**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetElementsByTagName(HSTRING, IInspectable**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE CreateCDataSection(HSTRING, IInspectable**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_DocumentUri(HSTRING*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CreateAttributeNS(IInspectable*, HSTRING, IInspectable**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE CreateElementNS(IInspectable*, HSTRING, IInspectable**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetElementById(HSTRING, IInspectable**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ImportNode(IInspectable*, boolean, IInspectable**) override {
    return E_NOTIMPL;
  }
};

template <>
struct Unimplemented<toast::IXmlDocumentIO> : toast::IXmlDocumentIO {
  HRESULT STDMETHODCALLTYPE LoadXmlWithSettings(HSTRING, IInspectable*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE SaveToFileAsync(IInspectable*, IInspectable**) override {
    return E_NOTIMPL;
  }
};

template <>
struct Unimplemented<toast::IToastNotification> : toast::IToastNotification {
  HRESULT STDMETHODCALLTYPE put_ExpirationTime(IInspectable*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_ExpirationTime(IInspectable**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_Dismissed(IInspectable*, EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_Dismissed(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_Activated(IInspectable*, EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_Activated(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_Failed(IInspectable*, EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_Failed(EventRegistrationToken) override { return E_NOTIMPL; }
};

template <>
struct Unimplemented<toast::IToastNotifier> : toast::IToastNotifier {
  HRESULT STDMETHODCALLTYPE Hide(toast::IToastNotification*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Setting(INT32*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE AddToSchedule(IInspectable*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RemoveFromSchedule(IInspectable*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetScheduledToastNotifications(IInspectable**) override {
    return E_NOTIMPL;
  }
};

template <>
struct Unimplemented<toast::IToastNotificationManagerStatics>
    : toast::IToastNotificationManagerStatics {
  HRESULT STDMETHODCALLTYPE CreateToastNotifier(toast::IToastNotifier**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetTemplateContent(INT32, toast::IXmlDocument**) override {
    return E_NOTIMPL;
  }
};

}  // namespace tavrin::test_support
