// The Windows toast platform in memory, for the notifier's tests: COM
// objects implementing the declared toast interfaces with the contracts of
// the real ones (reference counts, QueryInterface, runtime class names,
// out parameters), reached through a WinRtActivation like the system's. It
// records what reaches it and fails at one chosen step.
// Objects stay allocated until the platform ends, so that a reference
// released too often or an object used after its last release is recorded
// as a misuse instead of crashing the test.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "page_services/notification/winrt_activation.h"

namespace tavrin::page_services::notification::testing {

enum class Step {
  kNone,
  kActivateDocument,  // RoActivateInstance of the XmlDocument
  kQueryDocumentIo,   // its IXmlDocumentIO
  kLoadXml,
  kToastFactory,  // the ToastNotification factory
  kCreateToast,
  kManagerStatics,  // the ToastNotificationManager statics
  kCreateNotifier,
  kShow,
};

class FakeToastPlatform {
 public:
  // Fails `failing` with `failure`; every other step succeeds.
  explicit FakeToastPlatform(Step failing = Step::kNone, HRESULT failure = E_FAIL);
  ~FakeToastPlatform();

  std::shared_ptr<winrt::WinRtActivation> activation() const;

  // A toast that reached Show: the XML its document was loaded with and the
  // application id of the notifier that showed it.
  struct Shown {
    std::string xml;
    std::string app_id;
  };
  std::vector<Shown> shown() const;

  // References handed out and not yet released, over all objects.
  long outstanding_references() const;
  // Over-releases, calls after the last release, foreign objects passed in.
  std::vector<std::string> misuses() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace tavrin::page_services::notification::testing
