// The handlers registered for one event of a fake object, in registration
// order, each held by one reference until it is removed or the source is
// cleared (as the real runtime drops them when its web view is closed).
// UI thread only.
#pragma once

#include <windows.h>

#include <eventtoken.h>

#include <cstdint>
#include <map>
#include <vector>

namespace fake_webview2 {

template <class Handler>
class EventSource {
 public:
  ~EventSource() { clear(); }

  HRESULT add(Handler* handler, EventRegistrationToken* token) {
    if (handler == nullptr || token == nullptr) return E_POINTER;
    handler->AddRef();
    token->value = ++last_token_;
    handlers_[token->value] = handler;
    return S_OK;
  }

  HRESULT remove(EventRegistrationToken token) {
    auto it = handlers_.find(token.value);
    // Removing an unknown token is not an error for the real runtime.
    if (it == handlers_.end()) return S_OK;
    Handler* handler = it->second;
    handlers_.erase(it);
    handler->Release();
    return S_OK;
  }

  void clear() {
    auto handlers = std::move(handlers_);
    handlers_.clear();
    for (auto& [token, handler] : handlers) handler->Release();
  }

  std::size_t size() const { return handlers_.size(); }

  // Calls every handler registered now; handlers may add or remove
  // handlers while they run.
  template <class Sender, class Args>
  void raise(Sender* sender, Args* args) {
    std::vector<Handler*> snapshot;
    for (auto& [token, handler] : handlers_) {
      handler->AddRef();
      snapshot.push_back(handler);
    }
    for (Handler* handler : snapshot) {
      handler->Invoke(sender, args);
      handler->Release();
    }
  }

 private:
  std::map<std::int64_t, Handler*> handlers_;
  std::int64_t last_token_ = 0;
};

}  // namespace fake_webview2
