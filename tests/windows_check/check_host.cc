#include "tests/windows_check/check_host.h"

#include "framework/core/channel_key.h"
#include "framework/core/tavrin_app_embedded.h"
#include "page_services/notification/tavrin_notification_core_embedded.h"

namespace tavrin::windows_check {

CheckHost::CheckHost() : backend_(app::make_backend(*this)) {}

CheckHost::~CheckHost() { close_window(); }

std::expected<void, app::Error> CheckHost::open_window(const std::string& start_url) {
  auto key = app::ChannelKey::draw();
  if (!key) return std::unexpected(key.error());
  app::WindowSpec spec;
  spec.config.label = "main";
  spec.config.title = "Tavrin Windows check";
  spec.config.width = 900;
  spec.config.height = 640;
  spec.start_url = start_url;
  spec.scripts = {std::string(app::embedded::kBridgeScript),
                  std::string(page_services::notification::embedded::kInitScript)};
  // A profile of its own: a folder shared with the installed shell would
  // share its browser process and its options.
  spec.app_identifier = "com.tavrinco.desktop.windows-check";
  spec.channel_key = key->text();
  spec.product_name = "Tavrin";
  auto window = win32::MainWindow::create(spec, *backend_, *this, [] {});
  if (!window) return std::unexpected(window.error());
  window_ = std::move(*window);
  return {};
}

void CheckHost::close_window() {
  if (window_) window_->destroy_quietly();
  window_.reset();
}

HWND CheckHost::window() const { return window_ ? window_->hwnd() : nullptr; }

win32::ComPtr<ICoreWebView2Controller> CheckHost::controller() const {
  if (!window_ || window_->browser() == nullptr) return nullptr;
  return win32::ComPtr<ICoreWebView2Controller>::share(window_->browser()->controller());
}

win32::ComPtr<ICoreWebView2> CheckHost::webview() const {
  win32::ComPtr<ICoreWebView2> webview;
  if (auto controller = this->controller()) controller->get_CoreWebView2(webview.put());
  return webview;
}

win32::ComPtr<ICoreWebView2Environment> CheckHost::environment() const {
  if (!window_ || window_->browser() == nullptr) return nullptr;
  return win32::ComPtr<ICoreWebView2Environment>::share(window_->browser()->environment());
}

void CheckHost::on_window_closed(const std::string&) {}

void CheckHost::on_page_call(app::PageCall call, app::CallReply reply) {
  nlohmann::json args = nlohmann::json::object();
  if (const auto* json = std::get_if<nlohmann::json>(&call.args)) args = *json;
  calls_.push_back(ReceivedCall{std::string(call.page_url.href()), call.command, args.dump()});
  reply(nlohmann::json("pong"));
}

}  // namespace tavrin::windows_check
