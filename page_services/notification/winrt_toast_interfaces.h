// The WinRT interfaces that carry a toast, declared by us: MinGW ships no
// header for them. Each is declared from its published interface id and
// method order (ABI form: derived from IInspectable, own methods from
// vtable slot 6, every method returning an HRESULT with its result as the
// last, out parameter). Only the methods marked "called" are used; the
// others are declared so that the slots after them sit where the system's
// objects have them. Where a parameter is an interface we do not declare
// (collections, async actions, event handlers, storage files) it is an
// opaque IInspectable pointer, which has the same size and passing as the
// real one; enumerations are their 32-bit integer.
// Windows only.
#pragma once

#include <windows.h>
#include <eventtoken.h>
#include <hstring.h>
#include <inspectable.h>

namespace tavrin::page_services::notification::winrt {

struct IXmlDocument;
struct IToastNotification;
struct IToastNotifier;

// Windows.Data.Xml.Dom.XmlDocument's default interface. Nothing of it is
// called: the toast factory takes the document through it.
struct IXmlDocument : IInspectable {
  static constexpr IID kIid = {
      0xf7f3a506, 0x1e87, 0x42d6, {0xbc, 0xfb, 0xb8, 0xc8, 0x09, 0xfa, 0x54, 0x94}};

  virtual HRESULT STDMETHODCALLTYPE get_Doctype(IInspectable** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Implementation(IInspectable** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_DocumentElement(IInspectable** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateElement(HSTRING tag_name,
                                                  IInspectable** new_element) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateDocumentFragment(IInspectable** new_fragment) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateTextNode(HSTRING data, IInspectable** new_text_node) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateComment(HSTRING data, IInspectable** new_comment) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateProcessingInstruction(HSTRING target, HSTRING data,
                                                                IInspectable** new_instruction) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateAttribute(HSTRING name, IInspectable** new_attribute) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateEntityReference(HSTRING name,
                                                          IInspectable** new_entity_reference) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetElementsByTagName(HSTRING tag_name,
                                                         IInspectable** elements) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateCDataSection(HSTRING data,
                                                       IInspectable** new_cdata_section) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_DocumentUri(HSTRING* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateAttributeNS(IInspectable* namespace_uri,
                                                      HSTRING qualified_name,
                                                      IInspectable** new_attribute) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateElementNS(IInspectable* namespace_uri,
                                                    HSTRING qualified_name,
                                                    IInspectable** new_element) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetElementById(HSTRING element_id, IInspectable** element) = 0;
  virtual HRESULT STDMETHODCALLTYPE ImportNode(IInspectable* node, boolean deep,
                                               IInspectable** new_node) = 0;
};

// The loading side of the same object.
struct IXmlDocumentIO : IInspectable {
  static constexpr IID kIid = {
      0x6cd0e74e, 0xee65, 0x4489, {0x9e, 0xbf, 0xca, 0x43, 0xe8, 0x7b, 0xa6, 0x37}};

  // Called: parses `xml` into the document.
  virtual HRESULT STDMETHODCALLTYPE LoadXml(HSTRING xml) = 0;
  virtual HRESULT STDMETHODCALLTYPE LoadXmlWithSettings(HSTRING xml,
                                                        IInspectable* load_settings) = 0;
  virtual HRESULT STDMETHODCALLTYPE SaveToFileAsync(IInspectable* file,
                                                    IInspectable** async_info) = 0;
};

// Windows.UI.Notifications.ToastNotification. Nothing of it is called: it
// goes from its factory to the notifier as it is.
struct IToastNotification : IInspectable {
  static constexpr IID kIid = {
      0x997e2675, 0x059e, 0x4e60, {0x8b, 0x06, 0x17, 0x60, 0x91, 0x7c, 0x8b, 0x80}};

  virtual HRESULT STDMETHODCALLTYPE get_Content(IXmlDocument** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ExpirationTime(IInspectable* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ExpirationTime(IInspectable** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_Dismissed(IInspectable* handler,
                                                  EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_Dismissed(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_Activated(IInspectable* handler,
                                                  EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_Activated(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_Failed(IInspectable* handler,
                                               EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_Failed(EventRegistrationToken token) = 0;
};

// The activation factory of Windows.UI.Notifications.ToastNotification.
struct IToastNotificationFactory : IInspectable {
  static constexpr IID kIid = {
      0x04124b20, 0x82c6, 0x4229, {0xb1, 0x09, 0xfd, 0x9e, 0xd4, 0x66, 0x2b, 0x53}};

  // Called.
  virtual HRESULT STDMETHODCALLTYPE CreateToastNotification(IXmlDocument* content,
                                                            IToastNotification** value) = 0;
};

// Shows toasts under one application id.
struct IToastNotifier : IInspectable {
  static constexpr IID kIid = {
      0x75927b93, 0x03f3, 0x41ec, {0x91, 0xd3, 0x6e, 0x5b, 0xac, 0x1b, 0x38, 0xe7}};

  // Called.
  virtual HRESULT STDMETHODCALLTYPE Show(IToastNotification* notification) = 0;
  virtual HRESULT STDMETHODCALLTYPE Hide(IToastNotification* notification) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Setting(INT32* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE AddToSchedule(IInspectable* scheduled_toast) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveFromSchedule(IInspectable* scheduled_toast) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetScheduledToastNotifications(IInspectable** result) = 0;
};

// The statics of Windows.UI.Notifications.ToastNotificationManager.
struct IToastNotificationManagerStatics : IInspectable {
  static constexpr IID kIid = {
      0x50ac103f, 0xd235, 0x4598, {0xbb, 0xef, 0x98, 0xfe, 0x4d, 0x1a, 0x3a, 0xd4}};

  virtual HRESULT STDMETHODCALLTYPE CreateToastNotifier(IToastNotifier** result) = 0;
  // Called.
  virtual HRESULT STDMETHODCALLTYPE CreateToastNotifierWithId(HSTRING application_id,
                                                              IToastNotifier** result) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetTemplateContent(INT32 type, IXmlDocument** result) = 0;
};

}  // namespace tavrin::page_services::notification::winrt
