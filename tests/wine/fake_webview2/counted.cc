#include "tests/wine/fake_webview2/counted.h"

#include "tests/wine/fake_webview2/recorder.h"

namespace fake_webview2 {
namespace {

std::atomic<long> live{0};
std::atomic<long> next_serial{0};

}  // namespace

long Counted::live_objects() { return live.load(); }

Counted::Counted(const char* kind) : kind_(kind), serial_(++next_serial) {
  ++live;
  record({{"event", "created"}, {"object", kind_}, {"serial", serial_}});
}

Counted::~Counted() { --live; }

ULONG Counted::add_ref() { return ++refs_; }

ULONG Counted::release() {
  ULONG left = --refs_;
  if (left == 0) {
    record({{"event", "released"}, {"object", kind_}, {"serial", serial_}});
    delete this;
  }
  return left;
}

}  // namespace fake_webview2
