#include "framework/win32/network_watch.h"

#include <windows.h>
#include <ocidl.h>
#include <netlistmgr.h>

#include "framework/win32/com_object.h"
#include "framework/win32/com_ptr.h"
#include "framework/win32/system_error.h"

namespace tavrin::win32 {
namespace {

// The manager's class id (MinGW's headers declare the class without it).
constexpr CLSID kNetworkListManager = {
    0xdcb00c01, 0x570f, 0x4a9b, {0x8d, 0x69, 0x19, 0x9f, 0xdb, 0xa5, 0x72, 0x3b}};

// The event sink. The manager holds a reference until Unadvise; the
// callback is dropped first, so a late event does nothing.
class ConnectivitySink final : public ComObject<INetworkListManagerEvents> {
 public:
  explicit ConnectivitySink(std::function<void()> on_available)
      : on_available_(std::move(on_available)) {}

  void drop_callback() { on_available_ = nullptr; }

  HRESULT STDMETHODCALLTYPE ConnectivityChanged(NLM_CONNECTIVITY connectivity) override {
    if (connectivity != NLM_CONNECTIVITY_DISCONNECTED && on_available_) on_available_();
    return S_OK;
  }

 private:
  ~ConnectivitySink() override = default;
  std::function<void()> on_available_;
};

std::unexpected<app::Error> failure(const char* what, HRESULT result) {
  return std::unexpected(app::Error{std::string(what) + ": " + hresult_error(result).message});
}

}  // namespace

struct NetworkWatch::Subscription {
  ComPtr<IConnectionPoint> point;
  ComPtr<ConnectivitySink> sink;
  DWORD cookie = 0;
};

NetworkWatch::NetworkWatch(std::unique_ptr<Subscription> subscription)
    : subscription_(std::move(subscription)) {}

std::expected<std::unique_ptr<NetworkWatch>, app::Error> NetworkWatch::start(
    std::function<void()> on_available) {
  ComPtr<INetworkListManager> manager;
  HRESULT result = CoCreateInstance(kNetworkListManager, nullptr, CLSCTX_ALL,
                                    __uuidof(INetworkListManager),
                                    reinterpret_cast<void**>(manager.put()));
  if (FAILED(result)) return failure("the network list manager is not available", result);
  ComPtr<IConnectionPointContainer> container;
  result = manager->QueryInterface(__uuidof(IConnectionPointContainer),
                                   reinterpret_cast<void**>(container.put()));
  if (FAILED(result)) return failure("the network list manager offers no events", result);
  auto subscription = std::make_unique<Subscription>();
  result = container->FindConnectionPoint(__uuidof(INetworkListManagerEvents),
                                          subscription->point.put());
  if (FAILED(result)) return failure("the network list manager offers no connectivity events", result);
  subscription->sink = ComPtr<ConnectivitySink>::adopt(new ConnectivitySink(std::move(on_available)));
  result = subscription->point->Advise(subscription->sink.get(), &subscription->cookie);
  if (FAILED(result)) return failure("connectivity events could not be subscribed to", result);
  return std::unique_ptr<NetworkWatch>(new NetworkWatch(std::move(subscription)));
}

NetworkWatch::~NetworkWatch() {
  subscription_->sink->drop_callback();
  subscription_->point->Unadvise(subscription_->cookie);
}

}  // namespace tavrin::win32
