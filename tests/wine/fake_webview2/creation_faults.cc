#include "tests/wine/fake_webview2/creation_faults.h"

namespace fake_webview2 {
namespace {

struct Refusals {
  int times = 0;
  HRESULT result = S_OK;
};

Refusals& refusals(CreationStep step) {
  static Refusals environment;
  static Refusals controller;
  return step == CreationStep::kEnvironment ? environment : controller;
}

}  // namespace

void refuse_creation(CreationStep step, int times, HRESULT result) {
  refusals(step) = Refusals{times, result};
}

HRESULT take_creation_refusal(CreationStep step) {
  Refusals& due = refusals(step);
  if (due.times == 0) return S_OK;
  if (due.times > 0) --due.times;
  return due.result;
}

}  // namespace fake_webview2
