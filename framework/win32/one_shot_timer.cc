#include "framework/win32/one_shot_timer.h"

#include <unordered_map>
#include <utility>

namespace tavrin::win32 {
namespace {

std::unordered_map<UINT_PTR, OneShotTimer*>& armed_timers() {
  static std::unordered_map<UINT_PTR, OneShotTimer*> timers;
  return timers;
}

}  // namespace

void OneShotTimer::start(std::chrono::milliseconds in, std::function<void()> due) {
  cancel();
  id_ = SetTimer(nullptr, 0, static_cast<UINT>(in.count()), &OneShotTimer::fired);
  if (!id_) return;
  due_ = std::move(due);
  armed_timers()[id_] = this;
}

void OneShotTimer::cancel() {
  if (!id_) return;
  KillTimer(nullptr, id_);
  armed_timers().erase(id_);
  id_ = 0;
  due_ = nullptr;
}

void CALLBACK OneShotTimer::fired(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  auto& timers = armed_timers();
  auto it = timers.find(id);
  if (it == timers.end()) return;
  OneShotTimer* timer = it->second;
  timers.erase(it);
  timer->id_ = 0;
  // Taken out first: the task may destroy the timer or arm it again.
  auto due = std::move(timer->due_);
  timer->due_ = nullptr;
  due();
}

}  // namespace tavrin::win32
