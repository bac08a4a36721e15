// A one-shot timer of the calling thread's message loop (a thread timer:
// it needs no window and runs while modal loops dispatch). Thread timers
// carry no context, so each armed timer is found by its id. Event-loop
// thread only; destroying the timer cancels it.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>

namespace tavrin::win32 {

class OneShotTimer {
 public:
  OneShotTimer() = default;
  ~OneShotTimer() { cancel(); }
  OneShotTimer(const OneShotTimer&) = delete;
  OneShotTimer& operator=(const OneShotTimer&) = delete;

  // Runs `due` once after `in`, replacing what was armed before. `due` may
  // destroy this timer.
  void start(std::chrono::milliseconds in, std::function<void()> due);
  void cancel();

 private:
  static void CALLBACK fired(HWND, UINT, UINT_PTR id, DWORD);

  UINT_PTR id_ = 0;
  std::function<void()> due_;
};

}  // namespace tavrin::win32
