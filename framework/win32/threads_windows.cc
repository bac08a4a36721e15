// Thread start, names and the stack-overflow report on Windows.
//
// The report is a vectored exception handler, added behind any that are
// already there. It runs on the overflowing thread itself, in the stack
// that SetThreadStackGuarantee keeps back, so it only reads a name the
// thread recorded beforehand and writes one line with a single WriteFile.
#include <windows.h>

#include <cstring>
#include <memory>

#include "framework/core/threads.h"
#include "framework/win32/system_error.h"
#include "framework/win32/unique_handle.h"
#include "framework/win32/wide.h"

namespace tavrin::app {
namespace {

constexpr ULONG kStackGuarantee = 20480;
constexpr std::size_t kNameMax = 64;

struct ThreadName {
  char text[kNameMax] = {};
};

// A TLS slot rather than thread_local: MinGW's thread_local may allocate on
// first use, which the handler must never do.
DWORD g_name_slot = TLS_OUT_OF_INDEXES;

void append(char* line, std::size_t& used, std::size_t capacity, const char* text) {
  for (; *text != '\0' && used < capacity; ++text) line[used++] = *text;
}

LONG CALLBACK report_stack_overflow(EXCEPTION_POINTERS* info) {
  if (info->ExceptionRecord->ExceptionCode != EXCEPTION_STACK_OVERFLOW) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  const char* name = "<unnamed>";
  if (g_name_slot != TLS_OUT_OF_INDEXES) {
    if (auto* record = static_cast<ThreadName*>(TlsGetValue(g_name_slot))) name = record->text;
  }
  char line[kNameMax + 48];
  std::size_t used = 0;
  append(line, used, sizeof line, "\nthread '");
  append(line, used, sizeof line, name);
  append(line, used, sizeof line, "' has overflowed its stack\n");
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  if (err != nullptr && err != INVALID_HANDLE_VALUE) {
    DWORD written = 0;
    WriteFile(err, line, static_cast<DWORD>(used), &written, nullptr);
  }
  // The system goes on to end the process with the overflow status.
  return EXCEPTION_CONTINUE_SEARCH;
}

using SetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PCWSTR);

// Present from Windows 10 1607 on; looked up so that older systems still
// start the program.
SetThreadDescriptionFn set_thread_description() {
  static const SetThreadDescriptionFn fn = [] {
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    FARPROC proc = kernel ? GetProcAddress(kernel, "SetThreadDescription") : nullptr;
    return reinterpret_cast<SetThreadDescriptionFn>(reinterpret_cast<void*>(proc));
  }();
  return fn;
}

struct StartRecord {
  std::string name;
  std::function<void()> body;
};

DWORD WINAPI thread_main(void* arg) {
  std::unique_ptr<StartRecord> start(static_cast<StartRecord*>(arg));
  prepare_current_thread(start->name);
  start->body();
  return 0;
}

}  // namespace

struct NativeThread::Impl {
  win32::UniqueHandle thread;
};

NativeThread::NativeThread(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
NativeThread::NativeThread(NativeThread&&) noexcept = default;
NativeThread& NativeThread::operator=(NativeThread&&) noexcept = default;
// Closing the handle of a thread that still runs detaches it.
NativeThread::~NativeThread() = default;

void NativeThread::join() {
  if (impl_ && impl_->thread) {
    WaitForSingleObject(impl_->thread.get(), INFINITE);
    impl_->thread.reset();
  }
}

void install_stack_overflow_report() {
  if (g_name_slot == TLS_OUT_OF_INDEXES) g_name_slot = TlsAlloc();
  // Not first: handlers that others installed keep their precedence.
  AddVectoredExceptionHandler(0, report_stack_overflow);
}

void prepare_current_thread(const std::string& name) {
  if (g_name_slot != TLS_OUT_OF_INDEXES) {
    // Kept for the thread's life (and past it: the shell's threads are few).
    auto* record = static_cast<ThreadName*>(TlsGetValue(g_name_slot));
    if (record == nullptr) {
      record = new ThreadName;
      TlsSetValue(g_name_slot, record);
    }
    std::strncpy(record->text, name.c_str(), kNameMax - 1);
  }
  ULONG guarantee = kStackGuarantee;
  SetThreadStackGuarantee(&guarantee);
  if (auto describe = set_thread_description()) {
    describe(GetCurrentThread(), win32::to_wide(name).c_str());
  }
}

std::expected<NativeThread, Error> start_thread(std::string name, std::size_t stack_size,
                                                std::function<void()> body) {
  auto start = std::make_unique<StartRecord>(StartRecord{std::move(name), std::move(body)});
  HANDLE thread = CreateThread(nullptr, stack_size, thread_main, start.get(),
                               STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == nullptr) return std::unexpected(win32::last_error());
  start.release();
  auto impl = std::make_unique<NativeThread::Impl>();
  impl->thread.reset(thread);
  return NativeThread(std::move(impl));
}

}  // namespace tavrin::app
