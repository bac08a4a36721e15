// download(): the package, fetched once into memory and verified.

#include "updater/request_settings.h"
#include "updater/text.h"
#include "updater/updater.h"
#include "updater/verify.h"

namespace tavrin::updater {
namespace {

Error package_too_large(const url::Url& url, std::size_t cap) {
  return Error{ErrorKind::kHttp, cat("the update package from ", url.href(), " is larger than ",
                                     byte_size_text(cap), "; the transfer was abandoned")};
}

}  // namespace

std::expected<PackageBytes, Error> download(const Update& update, const ProgressHook& on_progress,
                                            const FinishedHook& on_finished) {
  const std::vector<Header> headers =
      with_accept(update.request.headers, "application/octet-stream");
  auto client = make_http_client(client_options(update.request));
  if (!client) return std::unexpected(client.error());
  const std::size_t cap = update.request.limits.max_package_bytes;
  const url::Url& url = update.download_url;

  PackageBytes package;
  std::optional<PackageVerifier> verifier;
  std::optional<std::uint64_t> total;
  auto on_head = [&](const ResponseHead& head) -> std::expected<BodyAction, Error> {
    if (head.status < 200 || head.status > 299) {
      return std::unexpected(Error::download_status(head.status, head.reason));
    }
    total = head.content_length;
    if (total && *total > cap) return std::unexpected(package_too_large(url, cap));
    auto made = PackageVerifier::create(update.pubkey, update.signature);
    if (!made) return std::unexpected(made.error());
    verifier.emplace(std::move(*made));
    // Content-Length is a hint for the buffer only; the body decides.
    if (total && !package.reserve(static_cast<std::size_t>(*total))) {
      return std::unexpected(Error{ErrorKind::kHttp, "not enough memory for the update package"});
    }
    return BodyAction::kRead;
  };
  auto on_chunk = [&](std::span<const std::uint8_t> chunk) -> std::expected<void, Error> {
    if (chunk.size() > cap - package.size()) return std::unexpected(package_too_large(url, cap));
    if (!package.append(chunk)) {
      return std::unexpected(Error{ErrorKind::kHttp, "not enough memory for the update package"});
    }
    // Pre-hashed signatures hash while the rest is still on its way.
    verifier->update(chunk);
    if (on_progress) on_progress(chunk.size(), total);
    return {};
  };
  auto head = (*client)->get(url, headers, on_head, on_chunk);
  if (!head) return std::unexpected(head.error());
  if (!verifier) return std::unexpected(Error::download_status(head->status, head->reason));
  if (on_finished) on_finished();
  auto verified =
      verifier->finish(package.bytes(), update.version, update.request.require_signed_version);
  if (!verified) return std::unexpected(verified.error());
  return package;
}

}  // namespace tavrin::updater
