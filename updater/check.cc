// Updater::create and Updater::check.
#include <string>

#include "updater/executable_path.h"
#include "updater/transport/request_settings.h"
#include "updater/transport/request_url.h"
#include "updater/text.h"
#include "updater/updater.h"

namespace tavrin::updater {
namespace {

Error manifest_too_large(const url::Url& url, std::size_t cap) {
  return Error{ErrorKind::kHttp, cat("the update manifest from ", url.href(), " is larger than ",
                                     byte_size_text(cap), "; the transfer was abandoned")};
}

bool is_success(int status) { return status >= 200 && status <= 299; }

}  // namespace

const std::string& user_agent() {
  static const std::string agent = std::string("tavrin-updater/") + TAVRIN_UPDATER_VERSION;
  return agent;
}

std::expected<Updater, Error> Updater::create(UpdaterConfig config) {
  if (config.settings.endpoints.empty()) return std::unexpected(Error::no_endpoints());
  auto executable = running_executable();
  if (!executable) return std::unexpected(Error::extract_path());
  return Updater(std::move(config), std::move(*executable));
}

RequestSettings Updater::request_settings() const {
  RequestSettings r;
  r.headers = config_.headers;
  r.timeout = config_.timeout;
  r.proxy = config_.proxy;
  r.accept_invalid_certs = config_.settings.dangerous_accept_invalid_certs;
  r.accept_invalid_hostnames = config_.settings.dangerous_accept_invalid_hostnames;
  r.require_signed_version = config_.settings.require_signed_version;
  r.limits = config_.limits;
  return r;
}

std::expected<std::optional<Update>, Error> Updater::check() const {
  const RequestSettings request = request_settings();
  auto client = make_http_client(client_options(request));
  if (!client) return std::unexpected(client.error());
  const std::vector<Header> headers = with_accept(request.headers, "application/json");
  const std::size_t cap = request.limits.max_manifest_bytes;
  const std::string target = config_.target.value_or(config_.platform.target);

  std::optional<Error> remembered;
  std::optional<Manifest> manifest;
  for (const auto& endpoint : config_.settings.endpoints) {
    auto url = request_url(endpoint, config_.current_version, target, config_.platform);
    if (!url) return std::unexpected(url.error());

    std::string body;
    auto on_head = [&](const ResponseHead& head) -> std::expected<BodyAction, Error> {
      if (head.status == 204 || !is_success(head.status)) return BodyAction::kSkip;
      if (head.content_length && *head.content_length > cap) {
        return std::unexpected(manifest_too_large(*url, cap));
      }
      if (head.content_length) body.reserve(static_cast<std::size_t>(*head.content_length));
      return BodyAction::kRead;
    };
    auto on_chunk = [&](std::span<const std::uint8_t> chunk) -> std::expected<void, Error> {
      if (chunk.size() > cap - body.size()) return std::unexpected(manifest_too_large(*url, cap));
      body.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
      return {};
    };
    auto head = (*client)->get(*url, headers, on_head, on_chunk);
    if (!head) {
      remembered = std::move(head.error());
      continue;
    }
    if (head->status == 204) return std::nullopt;
    if (!is_success(head->status)) continue;
    auto read = read_manifest(body);
    if (!read) {
      remembered = std::move(read.error());
      continue;
    }
    manifest = std::move(*read);
    break;
  }
  if (!manifest) return std::unexpected(remembered.value_or(Error::release_not_found()));

  const VersionComparator* comparator =
      config_.version_comparator ? &*config_.version_comparator : nullptr;
  const bool newer = is_update(config_.current_version, *manifest, comparator);
  auto choice = choose_package(*manifest, config_.platform, config_.target);
  if (!choice) return std::unexpected(choice.error());
  if (!newer) return std::nullopt;
  // The package travels as the endpoints do: a plain http URL would let
  // anyone on the path withhold or delay it at will.
  if (choice->entry.url.scheme != "https" &&
      !config_.settings.dangerous_insecure_transport_protocol) {
    return std::unexpected(Error::insecure_package_url(choice->entry.url.href()));
  }

  Update update;
  update.current_version = config_.current_version.to_string();
  update.version = manifest->version.to_string();
  update.notes = std::move(manifest->notes);
  update.date = std::move(manifest->pub_date);
  update.target = std::move(choice->key);
  update.download_url = std::move(choice->entry.url);
  update.signature = std::move(choice->entry.signature);
  update.raw_json = std::move(manifest->raw);
  update.request = request;
  update.pubkey = config_.settings.pubkey;
  update.installer = config_.settings.windows;
  update.args = config_.args;
  update.product_name = config_.product_name;
  update.bundle_type = config_.platform.bundle_type;
  update.executable = executable_;
  update.before_exit = config_.before_exit;
  return update;
}

}  // namespace tavrin::updater
