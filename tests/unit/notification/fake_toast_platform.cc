#include "tests/unit/notification/fake_toast_platform.h"

#include <winstring.h>

#include <atomic>
#include <mutex>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "page_services/notification/winrt_toast_interfaces.h"
#include "framework/win32/wide.h"
#include "tests/support/toast_interface_stubs.h"

namespace tavrin::page_services::notification::testing {

using namespace winrt;
using test_support::Unimplemented;

namespace {

std::string text_of(HSTRING string) {
  UINT32 length = 0;
  const wchar_t* buffer = WindowsGetStringRawBuffer(string, &length);
  return win32::to_utf8(std::wstring_view(buffer, length));
}

}  // namespace

// Outside the anonymous namespace: State, a member of a named class, holds
// them, and in a unity build this file is not the main file.
class Counted;

struct FakeToastPlatform::State {
  Step failing;
  HRESULT failure;

  mutable std::mutex mutex;
  std::vector<std::unique_ptr<Counted>> objects;
  std::vector<Shown> shown;
  std::vector<std::string> misuses;

  bool fails(Step step) const { return step == failing; }

  void misuse(std::string what) {
    std::lock_guard lock(mutex);
    misuses.push_back(std::move(what));
  }

  template <class Object, class... Args>
  Object* make(Args&&... args) {
    auto object = std::make_unique<Object>(*this, std::forward<Args>(args)...);
    Object* raw = object.get();
    std::lock_guard lock(mutex);
    objects.push_back(std::move(object));
    return raw;
  }

  // The platform's object of type Object whose Interface is `pointer`.
  template <class Object, class Interface>
  Object* find(Interface* pointer) {
    std::lock_guard lock(mutex);
    for (const auto& object : objects) {
      auto* candidate = dynamic_cast<Object*>(object.get());
      if (candidate != nullptr && static_cast<Interface*>(candidate) == pointer) return candidate;
    }
    return nullptr;
  }
};

using State = FakeToastPlatform::State;

// A reference count that complains instead of freeing: the platform keeps
// the object, so misuse stays observable.
class Counted {
 public:
  explicit Counted(State& state) : state_(state) {}
  virtual ~Counted() = default;

  long references() const { return references_.load(); }

 protected:
  ULONG add_ref() {
    if (references_.load() <= 0) state_.misuse("AddRef after the last Release");
    return static_cast<ULONG>(++references_);
  }
  ULONG release() {
    const long now = --references_;
    if (now < 0) {
      state_.misuse("Release without a reference");
      references_ = 0;
      return 0;
    }
    if (now == 0) on_last_release();
    return static_cast<ULONG>(now);
  }
  // False, recording the misuse, when nobody holds a reference any more.
  bool live(std::string_view method) {
    if (references_.load() > 0) return true;
    state_.misuse(std::string(method) + " after the last Release");
    return false;
  }
  virtual void on_last_release() {}
  virtual bool refuses(REFIID) { return false; }

  State& state_;

 private:
  std::atomic<long> references_{1};  // the creator's
};

namespace {

// IUnknown and IInspectable once for all of `Interfaces`.
template <class... Interfaces>
class FakeObject : public Interfaces..., public Counted {
  using First = std::tuple_element_t<0, std::tuple<Interfaces...>>;

 public:
  explicit FakeObject(State& state) : Counted(state) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (!live("QueryInterface")) return E_UNEXPECTED;
    if (IsEqualIID(iid, __uuidof(IUnknown)) || IsEqualIID(iid, __uuidof(IInspectable))) {
      *out = static_cast<IInspectable*>(static_cast<First*>(this));
    } else if (!refuses(iid)) {
      ((IsEqualIID(iid, Interfaces::kIid) ? (*out = static_cast<Interfaces*>(this), true)
                                           : false) ||
       ...);
    }
    if (*out == nullptr) return E_NOINTERFACE;
    add_ref();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return add_ref(); }
  ULONG STDMETHODCALLTYPE Release() override { return release(); }
  HRESULT STDMETHODCALLTYPE GetIids(ULONG*, IID**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTrustLevel(TrustLevel* level) override {
    *level = BaseTrust;
    return S_OK;
  }
};

class FakeXmlDocument final
    : public FakeObject<Unimplemented<IXmlDocument>, Unimplemented<IXmlDocumentIO>> {
 public:
  using FakeObject::FakeObject;

  std::string xml() {
    std::lock_guard lock(mutex_);
    return xml_;
  }

  HRESULT STDMETHODCALLTYPE LoadXml(HSTRING xml) override {
    if (!live("LoadXml")) return E_UNEXPECTED;
    if (state_.fails(Step::kLoadXml)) return state_.failure;
    std::lock_guard lock(mutex_);
    xml_ = text_of(xml);
    return S_OK;
  }

 protected:
  bool refuses(REFIID iid) override {
    return state_.fails(Step::kQueryDocumentIo) && IsEqualIID(iid, IXmlDocumentIO::kIid);
  }

 private:
  std::mutex mutex_;
  std::string xml_;
};

// Holds its document, as the system's toast does.
class FakeToastNotification final : public FakeObject<Unimplemented<IToastNotification>> {
 public:
  FakeToastNotification(State& state, FakeXmlDocument* document)
      : FakeObject(state), document_(document) {
    static_cast<IXmlDocument*>(document_)->AddRef();
  }

  FakeXmlDocument* document() const { return document_; }

  HRESULT STDMETHODCALLTYPE get_Content(IXmlDocument** value) override {
    *value = nullptr;
    if (!live("get_Content")) return E_UNEXPECTED;
    *value = document_;
    (*value)->AddRef();
    return S_OK;
  }

 protected:
  void on_last_release() override { static_cast<IXmlDocument*>(document_)->Release(); }

 private:
  FakeXmlDocument* const document_;
};

class FakeToastFactory final : public FakeObject<IToastNotificationFactory> {
 public:
  using FakeObject::FakeObject;

  HRESULT STDMETHODCALLTYPE CreateToastNotification(IXmlDocument* content,
                                                    IToastNotification** value) override {
    *value = nullptr;
    if (!live("CreateToastNotification")) return E_UNEXPECTED;
    if (state_.fails(Step::kCreateToast)) return state_.failure;
    // Only this platform's documents, through their IXmlDocument.
    auto* document = state_.find<FakeXmlDocument>(content);
    if (document == nullptr) {
      state_.misuse("CreateToastNotification given no IXmlDocument of this platform");
      return E_INVALIDARG;
    }
    *value = state_.make<FakeToastNotification>(document);
    return S_OK;
  }
};

class FakeToastNotifier final : public FakeObject<Unimplemented<IToastNotifier>> {
 public:
  FakeToastNotifier(State& state, std::string app_id)
      : FakeObject(state), app_id_(std::move(app_id)) {}

  HRESULT STDMETHODCALLTYPE Show(IToastNotification* notification) override {
    if (!live("Show")) return E_UNEXPECTED;
    if (state_.fails(Step::kShow)) return state_.failure;
    auto* toast = state_.find<FakeToastNotification>(notification);
    if (toast == nullptr) {
      state_.misuse("Show given no toast of this platform");
      return E_INVALIDARG;
    }
    std::string xml = toast->document()->xml();
    std::lock_guard lock(state_.mutex);
    state_.shown.push_back({std::move(xml), app_id_});
    return S_OK;
  }

 private:
  const std::string app_id_;
};

class FakeToastManagerStatics final
    : public FakeObject<Unimplemented<IToastNotificationManagerStatics>> {
 public:
  using FakeObject::FakeObject;

  HRESULT STDMETHODCALLTYPE CreateToastNotifierWithId(HSTRING application_id,
                                                      IToastNotifier** result) override {
    *result = nullptr;
    if (!live("CreateToastNotifierWithId")) return E_UNEXPECTED;
    if (state_.fails(Step::kCreateNotifier)) return state_.failure;
    *result = state_.make<FakeToastNotifier>(text_of(application_id));
    return S_OK;
  }
};

// Answers for the three runtime classes by their exact names, as the
// system does; any other name is a class that is not registered.
class FakeActivation final : public WinRtActivation {
 public:
  explicit FakeActivation(std::shared_ptr<State> state) : state_(std::move(state)) {}

  HRESULT activate_instance(HSTRING class_name, IInspectable** instance) override {
    *instance = nullptr;
    if (text_of(class_name) != "Windows.Data.Xml.Dom.XmlDocument") return REGDB_E_CLASSNOTREG;
    if (state_->fails(Step::kActivateDocument)) return state_->failure;
    // Deliberately not the default interface: callers must ask for the one
    // they use.
    *instance = static_cast<IXmlDocumentIO*>(state_->make<FakeXmlDocument>());
    return S_OK;
  }

  HRESULT get_activation_factory(HSTRING class_name, REFIID iid, void** factory) override {
    *factory = nullptr;
    const std::string name = text_of(class_name);
    IInspectable* object = nullptr;
    if (name == "Windows.UI.Notifications.ToastNotification") {
      if (state_->fails(Step::kToastFactory)) return state_->failure;
      object = state_->make<FakeToastFactory>();
    } else if (name == "Windows.UI.Notifications.ToastNotificationManager") {
      if (state_->fails(Step::kManagerStatics)) return state_->failure;
      object = state_->make<FakeToastManagerStatics>();
    } else {
      return REGDB_E_CLASSNOTREG;
    }
    const HRESULT result = object->QueryInterface(iid, factory);
    object->Release();
    return result;
  }

 private:
  const std::shared_ptr<State> state_;
};

}  // namespace

FakeToastPlatform::FakeToastPlatform(Step failing, HRESULT failure)
    : state_(std::make_shared<State>(failing, failure)) {}

FakeToastPlatform::~FakeToastPlatform() = default;

std::shared_ptr<WinRtActivation> FakeToastPlatform::activation() const {
  return std::make_shared<FakeActivation>(state_);
}

std::vector<FakeToastPlatform::Shown> FakeToastPlatform::shown() const {
  std::lock_guard lock(state_->mutex);
  return state_->shown;
}

long FakeToastPlatform::outstanding_references() const {
  std::lock_guard lock(state_->mutex);
  long total = 0;
  for (const auto& object : state_->objects) total += object->references();
  return total;
}

std::vector<std::string> FakeToastPlatform::misuses() const {
  std::lock_guard lock(state_->mutex);
  return state_->misuses;
}

}  // namespace tavrin::page_services::notification::testing
