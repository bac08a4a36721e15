// download(): the package, fetched once into memory and verified.

#include <optional>

#include "updater/download/package_receiver.h"
#include "updater/transport/request_settings.h"
#include "updater/text.h"
#include "updater/updater.h"
#include "updater/release/verify.h"

namespace tavrin::updater {
namespace {

Error package_too_large(const url::Url& url, std::size_t cap) {
  return Error{ErrorKind::kHttp, cat("the update package from ", url.href(), " is larger than ",
                                     byte_size_text(cap), "; the transfer was abandoned")};
}

Error out_of_memory() { return Error{ErrorKind::kHttp, "not enough memory for the update package"}; }

}  // namespace

std::expected<PackageBytes, Error> download(const Update& update, const ProgressHook& on_progress,
                                            const FinishedHook& on_finished) {
  const std::vector<Header> headers =
      with_accept(update.request.headers, "application/octet-stream");
  auto client = make_http_client(client_options(update.request));
  if (!client) return std::unexpected(client.error());
  const std::size_t cap = update.request.limits.max_package_bytes;
  const url::Url& url = update.download_url;

  std::optional<PackageReceiver> receiver;
  std::optional<std::uint64_t> total;
  auto on_head = [&](const ResponseHead& head) -> std::expected<BodyAction, Error> {
    if (head.status < 200 || head.status > 299) {
      return std::unexpected(Error::download_status(head.status, head.reason));
    }
    total = head.content_length;
    if (total && *total > cap) return std::unexpected(package_too_large(url, cap));
    auto verifier = PackageVerifier::create(update.pubkey, update.signature);
    if (!verifier) return std::unexpected(verifier.error());
    receiver.emplace(std::move(*verifier));
    // Content-Length is a hint for the buffer only; the body decides.
    if (total && !receiver->expect(*total)) return std::unexpected(out_of_memory());
    return BodyAction::kRead;
  };
  auto on_chunk = [&](std::span<const std::uint8_t> chunk) -> std::expected<void, Error> {
    if (chunk.size() > cap - receiver->size()) return std::unexpected(package_too_large(url, cap));
    if (!receiver->append(chunk)) return std::unexpected(out_of_memory());
    if (on_progress) on_progress(chunk.size(), total);
    return {};
  };
  auto head = (*client)->get(url, headers, on_head, on_chunk);
  if (!head) return std::unexpected(head.error());
  if (!receiver) return std::unexpected(Error::download_status(head->status, head->reason));
  if (on_finished) on_finished();
  return receiver->finish(update.version);
}

}  // namespace tavrin::updater
